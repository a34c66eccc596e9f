#pragma once

#include "device/DeviceIdentity.h"
#include "device/PortDiscovery.h"
#include "update/ServerUpdates.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// One JSON object per command for scripts (`--json`), on one line.

// {"configured": bool, "ports": [{"path", "hardwareId", "detector"}], "detector": path or null}
QByteArray portsJson(const QList<PortRecord> &records, const std::optional<PortRecord> &chosen, bool configured);

// {"port", "modelCode", "model", "serialNumber", "plateVersion",
//  "firmwareVersion", "databaseVersion", "programVersion"}
QByteArray identityJson(const QString &port, const DeviceIdentity &identity, const IdentityDisplay &shown);

// {"database": {"detector", "server", "newer"[, "error"]}, "firmware": {…},
//  "updateAvailable": bool[, "error": text]}
QByteArray updateCheckJson(const UpdateCheck &check);

// {"error": text}: what went wrong, in the program's words.
QByteArray failureJson(const QString &text);

} // namespace corvane
