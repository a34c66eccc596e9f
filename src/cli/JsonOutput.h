#pragma once

#include "device/DeviceIdentity.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "update/ServerUpdates.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// One JSON object per command for scripts (`--json`), on one line.

// {"configured": bool, "detector": path or null, "ports": [{"path", "hardwareId",
//  "detector": bool, "state", ...}]}, the ports in the search's order. "state" is
// "detector" (with "modelCode", "model", "serialNumber"), "no-answer" (with
// "askAgainIn": seconds, while it may still be starting up), "not-detector"
// (it answered, but not as a detector), "not-asked" (with "reason":
// "detector-first", "in-use", "cannot-open" or "stopped", and "error" when
// it could not be opened) or "other-device" (another USB ID).
QByteArray portsJson(const QList<PortState> &ports, bool configured);

// {"port", "modelCode", "model", "serialNumber", "plateVersion",
//  "firmwareVersion", "databaseVersion", "programVersion"}
QByteArray identityJson(const QString &port, const DeviceIdentity &identity, const IdentityDisplay &shown);

// {"database": {"detector", "server", "newer", "older"[, "error"]}, "firmware": {…},
//  "updateAvailable": bool[, "error": text]}; "older": the server holds an
// older version (never offered as an update).
QByteArray updateCheckJson(const UpdateCheck &check);

// {"error": text}: what went wrong, in the program's words.
QByteArray failureJson(const QString &text);

} // namespace corvane
