// The program's settings file (MirevaCorvane/Updater.ini): the port and the
// server it names, read through the functions both front ends call.

#include "FuzzSupport.h"

#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>

using namespace corvane;

void corvane::fuzz::prepare()
{
    // Only the file counts here.
    ::unsetenv("CORVANE_PORT");
    ::unsetenv("CORVANE_SERVER");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A new folder every time: the settings code keeps what it parsed, and
    // the first problem it saw, per file.
    static quint64 serial = 0;
    ++serial;
    const QString folder = fuzz::scratchDir() + QStringLiteral("/config-%1").arg(serial);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    const QString fileName = folder + QStringLiteral("/MirevaCorvane/Updater.ini");
    if (!QDir().mkpath(folder + QStringLiteral("/MirevaCorvane")))
        std::abort();
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    FUZZ_CHECK(openProgramSettings()->fileName() == fileName);

    const QString problem = programSettingsProblem();
    const QString port = configuredPort();
    const QString base = serverBase();
    FUZZ_CHECK(!base.isEmpty());
    FUZZ_CHECK(configuredPortSource().contains(fileName));
    FUZZ_CHECK(updateUrlFor(base).endsWith(updateScriptPath()));
    if (!problem.isEmpty()) {
        // A file that cannot be used is as if it were not there.
        FUZZ_CHECK(port.isEmpty());
        FUZZ_CHECK(base == defaultServerBase());
    }
    // An option given on the command line always wins.
    FUZZ_CHECK(configuredPort(QStringLiteral("/dev/ttyACM7")) == QStringLiteral("/dev/ttyACM7"));

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString url = updateUrlFor(text);
    FUZZ_CHECK(url.endsWith(updateScriptPath()));
    FUZZ_CHECK(!url.chopped(updateScriptPath().size()).endsWith(u'/'));

    QDir(folder).removeRecursively();
    return 0;
}
