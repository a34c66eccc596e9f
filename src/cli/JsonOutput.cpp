#include "cli/JsonOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray portsJson(const QList<PortRecord> &records, const std::optional<PortRecord> &chosen, bool configured)
{
    QJsonArray ports;
    for (const PortRecord &record : records) {
        ports.append(QJsonObject{{u"path"_s, record.portPath},
                                 {u"hardwareId"_s, record.hardwareId},
                                 {u"detector"_s, chosen && *chosen == record}});
    }
    return line({{u"configured"_s, configured},
                 {u"ports"_s, ports},
                 {u"detector"_s, chosen ? QJsonValue(chosen->portPath) : QJsonValue(QJsonValue::Null)}});
}

QByteArray identityJson(const QString &port, const DeviceIdentity &identity, const IdentityDisplay &shown)
{
    return line({{u"port"_s, port},
                 {u"modelCode"_s, identity.ModelCode},
                 {u"model"_s, shown.model},
                 {u"serialNumber"_s, shown.serialNumber},
                 {u"plateVersion"_s, shown.plateVersion},
                 {u"firmwareVersion"_s, shown.firmwareVersion},
                 {u"databaseVersion"_s, shown.databaseVersion},
                 {u"programVersion"_s, shown.programVersion}});
}

QByteArray failureJson(const QString &text)
{
    return line({{u"error"_s, text}});
}

} // namespace corvane
