#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace corvane {

// The program's own settings file (not the stored account), in the user's
// configuration folder: MirevaCorvane/Updater.ini.
std::unique_ptr<QSettings> openProgramSettings();

// Why the settings file cannot be used (it cannot be read, or it is not in
// the ini format), for the user; empty when it can, or when there is none.
// Such a file is ignored, as if it were not there.
QString programSettingsProblem();

// The detector's port when it is configured rather than searched for:
// the --port option, else CORVANE_PORT, else the setting device/port.
// Empty when none is configured.
QString configuredPort(const QString &option = {});
// Where configuredPort() found the port, in words: "--port", "CORVANE_PORT"
// or the setting and its file.
QString configuredPortSource(const QString &option = {});

// The update server's base address: --server, else CORVANE_SERVER, else the
// setting server/base, else the maker's address.
QString serverBase(const QString &option = {});

// Whether the server is asked for newer versions each time a detector is
// plugged in (the window's check on connect, corvane-cli check --notify):
// the setting updates/checkOnConnect, true unless set otherwise.
bool checkOnConnect();

// Where the window writes its trace: --trace, else the setting trace/file;
// empty: no trace. (corvane-cli takes --trace only: a setting would trace
// every check the desktop starts.)
QString windowTraceFile(const QString &option = {});

// The update script's address for a base address.
QString updateUrlFor(const QString &base);

// The maker's update server; tests and the demo point the setting elsewhere.
inline QString defaultServerBase() { return QStringLiteral("https://update.mireva-corvane.example"); }
inline QString updateScriptPath() { return QStringLiteral("/lib/update_base/index.php"); }

} // namespace corvane
