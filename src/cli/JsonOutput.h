#pragma once

#include "device/DeviceIdentity.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "update/ServerUpdates.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace corvane {

// One JSON object per command for scripts (`--json`), on one line.

// The schema is described in README.md ("JSON output"); keys are stable.

// "0483:5740" from a hardware ID in Windows form (USB\VID_0483&PID_5740...);
// the ID as it came when it is not one.
QString usbIdOf(const QString &hardwareId);
// "2015-12-15" from the detector's "15.12.2015"; null when the text is no date.
QJsonValue isoDateOf(const QString &dayMonthYear);
// A text, or null when it is empty.
QJsonValue textOrNull(const QString &text);
// What the detector reports after a write: {"firmwareVersion", "databaseVersion",
// "databaseDate"}.
QJsonObject holdsJson(const IdentityDisplay &shown);
// One line of compact JSON.
QByteArray jsonLine(const QJsonObject &object);

// {"configured": bool, "detector": path or null, "ports": [{"path", "usbId",
//  "detector": bool, "state", ...}]}, the ports in the search's order. "state" is
// "detector" (with "modelCode", "model", "serialNumber"), "no-answer" (with
// "askAgainIn": seconds, while it may still be starting up), "not-detector"
// (it answered, but not as a detector), "not-asked" (with "reason":
// "detector-first", "in-use", "cannot-open" or "stopped", and "error" when
// it could not be opened) or "other-device" (another USB ID).
QByteArray portsJson(const QList<PortState> &ports, bool configured);

// {"port", "modelCode", "model", "serialNumber", "plateVersion",
//  "firmwareVersion", "databaseVersion", "databaseDate", "programVersion"}
QByteArray identityJson(const QString &port, const DeviceIdentity &identity, const IdentityDisplay &shown);

// {"database": {"detector", "detectorDate", "server", "serverDate", "state",
//  "error"}, "firmware": {…}, "updateAvailable": bool}; "state" is "newer",
// "current", "older" (never offered as an update), "incomparable" or "failed".
QByteArray updateCheckJson(const UpdateCheck &check);

// {"error": {"code": code, "message": text}}: what went wrong.
QByteArray errorJson(const QString &code, const QString &message);

} // namespace corvane
