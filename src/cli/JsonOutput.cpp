/*
 * Builds the objects that commands print in JSON mode, each ending as one compact line. The public
 * builders collect the values, use small helpers for dates, USB IDs and empty texts, and hand the
 * object to line(). Nothing is printed here and no state is kept: callers receive bytes, except
 * from holdsJson, which returns an object to embed in a larger one. QJsonObject sorts its keys, so
 * the order in the code is not the order in the output.
 */
#include "cli/JsonOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Compact JSON escapes line breaks inside strings, so the one added here is the only one and a
// script can read the output line by line.
QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray jsonLine(const QJsonObject &object)
{
    return line(object);
}

QString usbIdOf(const QString &hardwareId)
{
    // The pattern is searched anywhere in the ID, so a prefix or an interface suffix does no harm.
    // USB\VID_1A86&PID_7523 gives "1a86:7523"; lower case makes IDs comparable whatever the source
    // wrote.
    const QRegularExpressionMatch ids =
        QRegularExpression(u"VID_([0-9A-Fa-f]{4})&PID_([0-9A-Fa-f]{4})"_s).match(hardwareId);
    if (!ids.hasMatch())
        return hardwareId;
    return (ids.captured(1) + u':' + ids.captured(2)).toLower();
}

QJsonValue isoDateOf(const QString &dayMonthYear)
{
    // The calendar is checked as well as the form: "31.02.2015" fits the pattern but is no day, so
    // it becomes null.
    const QDate date = QDate::fromString(dayMonthYear, u"dd.MM.yyyy"_s);
    return date.isValid() ? QJsonValue(date.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject holdsJson(const IdentityDisplay &shown)
{
    // The database version is itself a date text, so both keys come from the same field:
    // "15.12.2015" gives that version and the date "2015-12-15". A version that is no date keeps
    // its text and gets a null date.
    return {{u"firmwareVersion"_s, textOrNull(shown.firmwareVersion)},
            {u"databaseVersion"_s, textOrNull(shown.databaseVersion)},
            {u"databaseDate"_s, isoDateOf(shown.databaseVersion)}};
}

QByteArray portsJson(const QList<PortState> &ports, bool configured)
{
    QJsonArray list;
    // Stays null unless a port is in the Detector state; if several were, the last in the list
    // would be named.
    QJsonValue detector(QJsonValue::Null);
    for (const PortState &port : ports) {
        using State = PortState::State;
        QJsonObject item{{u"path"_s, port.record.portPath},
                         {u"usbId"_s, usbIdOf(port.record.hardwareId)},
                         {u"detector"_s, port.state == State::Detector}};
        // Covers the states that share "not-asked" and differ only in the reason. It changes the
        // current item by reference, so it must run before the item is appended, which copies it.
        const auto notAsked = [&item](const QString &reason) {
            item.insert(u"state"_s, u"not-asked"_s);
            item.insert(u"reason"_s, reason);
        };
        // There is no default case, so a compiler with switch warnings on can point out a newly
        // added state. Without its own case such a port would be listed with no "state" key.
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
            // A negative time means no further attempt is due, and the key is then left out rather
            // than set to null. Zero still counts as due.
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
            // The error text accompanies only the two reasons that come from opening the port.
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
    // Only the database fields can be null here; an empty model or firmware version stays an empty
    // string, unlike in holdsJson. The date prefers the parsed value of the identity and falls
    // back to the version text when that is invalid.
    return line({{u"port"_s, port},
                 {u"modelCode"_s, identity.ModelCode},
                 {u"model"_s, shown.model},
                 {u"serialNumber"_s, shown.serialNumber},
                 {u"plateVersion"_s, shown.plateVersion},
                 {u"firmwareVersion"_s, shown.firmwareVersion},
                 {u"databaseVersion"_s, textOrNull(shown.databaseVersion)},
                 {u"databaseDate"_s, identity.DatabaseDate.isValid()
                                         ? QJsonValue(identity.DatabaseDate.toString(Qt::ISODate))
                                         : isoDateOf(shown.databaseVersion)},
                 {u"programVersion"_s, shown.programVersion}});
}

QByteArray updateCheckJson(const UpdateCheck &check)
{
    const auto item = [](const UpdateCheckItem &item, bool database) {
        // The tests run from strongest to weakest: a failure hides any comparison, so an item with
        // both a failure and newer set is "failed". "current" is what remains when no flag is set.
        QString state = u"current"_s;
        if (!item.failure.isEmpty())
            state = u"failed"_s;
        else if (item.newer)
            state = u"newer"_s;
        else if (item.older)
            state = u"older"_s;
        else if (item.unknown)
            state = u"incomparable"_s;
        QJsonObject object{{u"detector"_s, textOrNull(item.detectorVersion)},
                           {u"server"_s, textOrNull(item.serverVersion)},
                           {u"state"_s, state},
                           {u"error"_s, textOrNull(item.failure)}};
        // Only database versions are dates, so the firmware object has no date keys at all, not
        // even null ones.
        if (database) {
            object.insert(u"detectorDate"_s, isoDateOf(item.detectorVersion));
            object.insert(u"serverDate"_s, isoDateOf(item.serverVersion));
        }
        return object;
    };
    return line({{u"database"_s, item(check.database, true)},
                 {u"firmware"_s, item(check.firmware, false)},
                 {u"updateAvailable"_s, check.updateAvailable()}});
}

QByteArray errorJson(const QString &code, const QString &message)
{
    // The error is nested under its own key, so a script can tell a failure from a result by
    // testing for "error" at the top level.
    return line({{u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}});
}

} // namespace corvane
