#pragma once

#include "device/DeviceIdentity.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// What the report for support needs of earlier runs, kept in the state
// folder beside the history: the last detector identified, and the last
// trace begun. Each is a small file written whole (a new file renamed into
// place), readable by the user alone.

struct LastIdentity
{
    QDateTime time; // UTC
    QString port;
    int modelCode = 0;
    IdentityDisplay display; // as the device-information window shows it
    QString program;

    friend bool operator==(const LastIdentity &, const LastIdentity &) = default;
};

struct LastTrace
{
    QDateTime started; // UTC
    QString path;
    QString program;
};

// False with the reason in `why`.
bool saveLastIdentity(const LastIdentity &identity, QString &why, const QString &folder = {});
std::optional<LastIdentity> loadLastIdentity(const QString &folder = {});
bool saveLastTrace(const LastTrace &trace, QString &why, const QString &folder = {});
std::optional<LastTrace> loadLastTrace(const QString &folder = {});

} // namespace corvane
