#include "common/Settings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace corvane {

std::unique_ptr<QSettings> openProgramSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       u"MirevaCorvane"_s, u"Updater"_s);
}

namespace {

QString firstNonEmpty(const QString &option, const char *envName, const QString &key)
{
    if (!option.isEmpty())
        return option;
    const QString fromEnv = qEnvironmentVariable(envName);
    if (!fromEnv.isEmpty())
        return fromEnv;
    return openProgramSettings()->value(key).toString();
}

} // namespace

QString configuredPort(const QString &option)
{
    return firstNonEmpty(option, "CORVANE_PORT", u"device/port"_s);
}

QString serverBase(const QString &option)
{
    const QString base = firstNonEmpty(option, "CORVANE_SERVER", u"server/base"_s);
    return base.isEmpty() ? defaultServerBase() : base;
}

QString updateUrlFor(const QString &base)
{
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed + updateScriptPath();
}

} // namespace corvane
