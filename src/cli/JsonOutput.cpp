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

QByteArray updateCheckJson(const UpdateCheck &check)
{
    const auto item = [](const UpdateCheckItem &item) {
        QJsonObject object{{u"detector"_s, item.detectorVersion},
                           {u"server"_s, item.serverVersion},
                           {u"newer"_s, item.newer}};
        if (!item.failure.isEmpty())
            object.insert(u"error"_s, item.failure);
        return object;
    };
    QJsonObject object{{u"database"_s, item(check.database)},
                       {u"firmware"_s, item(check.firmware)},
                       {u"updateAvailable"_s, check.updateAvailable()}};
    if (!check.failure.isEmpty())
        object.insert(u"error"_s, check.failure);
    return line(object);
}

QByteArray failureJson(const QString &text)
{
    return line({{u"error"_s, text}});
}

} // namespace corvane
