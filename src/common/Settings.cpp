/*
 * Answers questions about the program's configuration from the command-line option, the
 * environment or the ini file, the first non-empty source winning where a setting has several.
 * Whatever reads a value opens QSettings anew and asks statusOf first, so a file with an error
 * counts as absent and the defaults apply. programSettingsProblem turns that same status into
 * words for the user.
 */
#include "common/Settings.h"

#include "common/AppTexts.h"

#include <QHash>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace corvane {

std::unique_ptr<QSettings> openProgramSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       u"MirevaCorvane"_s, u"Updater"_s);
}

namespace {

// QSettings parses a file once per process and reports its error to the
// first reader only; every later reader must hear it too.
QSettings::Status statusOf(const QSettings &settings)
{
    // Keyed by file name and kept for the life of the process: an error once recorded is returned
    // from then on, while NoError is asked again each time.
    static QHash<QString, QSettings::Status> firstSeen;
    const auto known = firstSeen.constFind(settings.fileName());
    if (known != firstSeen.constEnd() && *known != QSettings::NoError)
        return *known;
    firstSeen.insert(settings.fileName(), settings.status());
    return settings.status();
}

QString firstNonEmpty(const QString &option, const char *envName, const QString &key)
{
    if (!option.isEmpty())
        return option;
    const QString fromEnv = qEnvironmentVariable(envName);
    // A variable set to an empty string counts as unset and falls through to the file.
    if (!fromEnv.isEmpty())
        return fromEnv;
    const auto settings = openProgramSettings();
    // A file that cannot be read whole is not read in part.
    if (statusOf(*settings) != QSettings::NoError)
        return {};
    return settings->value(key).toString();
}

} // namespace

QString programSettingsProblem()
{
    const auto settings = openProgramSettings();
    switch (statusOf(*settings)) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return CommonTexts::tr("the settings file %1 cannot be read").arg(settings->fileName());
    case QSettings::FormatError:
        return CommonTexts::tr("the settings file %1 is malformed").arg(settings->fileName());
    }
    return {};
}

QString configuredPortSource(const QString &option)
{
    // The order of these tests must match firstNonEmpty. Whether the setting exists is not looked
    // at, so the last answer means something only when configuredPort() is not empty.
    if (!option.isEmpty())
        return u"--port"_s;
    if (!qEnvironmentVariable("CORVANE_PORT").isEmpty())
        return u"CORVANE_PORT"_s;
    return u"device/port in %1"_s.arg(openProgramSettings()->fileName());
}

QString configuredPort(const QString &option)
{
    return firstNonEmpty(option, "CORVANE_PORT", u"device/port"_s);
}

QString serverBase(const QString &option)
{
    const QString base = firstNonEmpty(option, "CORVANE_SERVER", u"server/base"_s);
    return base.isEmpty() ? defaultServerBase() : base;
}

bool checkOnConnect()
{
    const auto settings = openProgramSettings();
    // A file with an error gives the same answer as a missing key.
    if (statusOf(*settings) != QSettings::NoError)
        return true;
    return settings->value(u"updates/checkOnConnect"_s, true).toBool();
}

QString windowTraceFile(const QString &option)
{
    if (!option.isEmpty())
        return option;
    const auto settings = openProgramSettings();
    if (statusOf(*settings) != QSettings::NoError)
        return {};
    return settings->value(u"trace/file"_s).toString();
}

QString updateUrlFor(const QString &base)
{
    // The script path brings its own leading slash, so the base loses its own: "host/a// " becomes
    // "host/a" and then "host/a/lib/update_base/index.php".
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed + updateScriptPath();
}

} // namespace corvane
