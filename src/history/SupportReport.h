#pragma once

#include "device/DeviceLink.h"
#include "history/LastSeen.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What a front end knows now, for the report.
struct ReportFacts
{
    QString program; // "corvane-cli", "corvane-updater"
    QString serverBase;
    QString configuredPort; // empty: searched
    // The ports: asked just now (corvane-cli) or as the running window knows them.
    QList<PortState> ports;
    QString portsHow;
    // The detector identified in this run, if one was; else the last one kept.
    std::optional<LastIdentity> identity;
    bool identityNow = false;
    QString stateFolder; // empty: the user's
};

inline constexpr int kReportHistoryEntries = 20;
inline constexpr int kReportTraceLines = 40;

// One plain-text report for the maker's support: the program's version, the
// system (os-release, the kernel), Qt and libcurl; the ports seen with their
// USB IDs and the program's verdict on each; the last identity; the last 20
// entries of the history; the first line and the tail of the last trace.
// Nothing in it opens the account: no password, no key, no request line of
// the server (the trace's hold the password's mark only), and addresses
// without user information.
QString supportReport(const ReportFacts &facts);

// The last `count` lines of a text file (its newest 64 KiB at most), as
// they are; empty when it cannot be read.
QStringList lastLinesOf(const QString &path, int count, QString *why = nullptr);

} // namespace corvane
