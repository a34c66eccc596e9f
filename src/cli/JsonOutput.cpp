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

QByteArray portsJson(const QList<PortState> &ports, bool configured)
{
    QJsonArray list;
    QJsonValue detector(QJsonValue::Null);
    for (const PortState &port : ports) {
        using State = PortState::State;
        QJsonObject item{{u"path"_s, port.record.portPath},
                         {u"hardwareId"_s, port.record.hardwareId},
                         {u"detector"_s, port.state == State::Detector}};
        const auto notAsked = [&item](const QString &reason) {
            item.insert(u"state"_s, u"not-asked"_s);
            item.insert(u"reason"_s, reason);
        };
        switch (port.state) {
        case State::Detector:
            item.insert(u"state"_s, u"detector"_s);
            item.insert(u"modelCode"_s, port.identity.ModelCode);
            item.insert(u"model"_s, port.display.model);
            item.insert(u"serialNumber"_s, port.display.serialNumber);
            detector = port.record.portPath;
            break;
        case State::NoAnswer:
            item.insert(u"state"_s, u"no-answer"_s);
            if (port.askAgainInMs >= 0)
                item.insert(u"askAgainIn"_s, port.askAgainSeconds());
            break;
        case State::NotDetector:
            item.insert(u"state"_s, u"not-detector"_s);
            break;
        case State::DetectorFirst:
            notAsked(u"detector-first"_s);
            break;
        case State::InUse:
            notAsked(u"in-use"_s);
            item.insert(u"error"_s, port.openError);
            break;
        case State::CannotOpen:
            notAsked(u"cannot-open"_s);
            item.insert(u"error"_s, port.openError);
            break;
        case State::Stopped:
            notAsked(u"stopped"_s);
            break;
        case State::OtherDevice:
            item.insert(u"state"_s, u"other-device"_s);
            break;
        }
        list.append(item);
    }
    return line({{u"configured"_s, configured}, {u"ports"_s, list}, {u"detector"_s, detector}});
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
                           {u"newer"_s, item.newer},
                           {u"older"_s, item.older},
                           {u"unknown"_s, item.unknown}};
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
