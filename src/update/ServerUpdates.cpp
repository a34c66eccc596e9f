#include "update/ServerUpdates.h"

#include "common/CodePage.h"
#include "common/VisibleText.h"
#include "common/Frontend.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/Transfer.h"
#include "update/Account.h"
#include "update/Exchange.h"
#include "update/Feedback.h"
#include "update/SealKey.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace corvane {

const ServerUpdateKind &databaseUpdateKind()
{
    static const ServerUpdateKind kind{
        "database",
        u"Загрузка файла с базой данных с сервера"_s,
        databaseFileKind(),
        false,
        u"В устройстве загружена актуальная версия базы данных."_s,
        u"Загружена актуальная версия базы данных"_s,
    };
    return kind;
}

const ServerUpdateKind &firmwareUpdateKind()
{
    static const ServerUpdateKind kind{
        "firmware",
        u"Загрузка файла с прошивкой"_s,
        firmwareFileKind(),
        true,
        u"В устройстве загружена актуальная версия прошивки."_s,
        u"Загружена актуальная версия прошивки"_s,
    };
    return kind;
}

namespace {

void badImage(Frontend &frontend)
{
    frontend.messageBox(u"Получены ошибочные данные с сервера.\nПроверьте информацию о приборе."_s, u"Внимание"_s,
                        Frontend::Icon::Warning);
    frontend.setStatus(u"Получены ошибочные данные с сервера"_s);
}

} // namespace

ServerStep openServerSession(Exchange &exchange, AccountStore &store, const QString &url, QByteArray &login,
                             QByteArray &password)
{
    exchange.dropConnection();
    if (!exchange.ProbeServer(url))
        return ServerStep::Failed;
    if (!EnsureCredentials(exchange, store, url, login, password)) {
        exchange.dropConnection();
        return ServerStep::Aborted;
    }
    return ServerStep::Ready;
}

ServerVersionCheck checkServerVersion(Exchange &exchange, const QString &url, const ServerUpdateKind &kind,
                                      const DeviceIdentity &identity, const QByteArray &login,
                                      const QByteArray &password)
{
    using Verdict = ServerVersionCheck::Verdict;
    QByteArray line = kind.firmware ? firmwareCheckLine(identity, login, password)
                                    : databaseCheckLine(identity, login, password);
    const SecretWipe wipeLine(line);
    QString answer;
    const bool posted = exchange.PostRequest(url, line, answer);
    exchange.dropConnection();
    if (!posted)
        return {Verdict::Aborted, {}};

    QByteArray item;
    if (!exchange.answerItem(SplitAnswer(answer), kind.firmware ? 1 : 0, item))
        return {Verdict::Aborted, {}};
    if (kind.firmware) {
        if (!update::firmwareVersionItemValid(item)) {
            showServerDataError(exchange);
            return {Verdict::Failed, item};
        }
        if (update::firmwareVersionFound(item, identity.FirmwareVersion))
            return {Verdict::Current, item};
    } else {
        if (containsErrorWord(item)) {
            showServerDataError(exchange);
            return {Verdict::Failed, item};
        }
        if (update::databaseVersionFound(item, identity.DatabaseVersion))
            return {Verdict::Current, item};
    }
    return {Verdict::Newer, item};
}

QString updateAvailableText(const UpdateCheck &check)
{
    const QString database = u"новая база данных %1"_s.arg(check.database.serverVersion);
    const QString firmware = u"новая прошивка %1"_s.arg(check.firmware.serverVersion);
    if (check.database.newer && check.firmware.newer)
        return u"Доступны %1 и %2"_s.arg(database, firmware);
    if (check.database.newer)
        return u"Доступна "_s + database;
    if (check.firmware.newer)
        return u"Доступна "_s + firmware;
    return {};
}

QString displayServerVersion(const QByteArray &version, bool firmware)
{
    // Control characters inside (an escape sequence, a line break) would
    // steer a terminal or hide part of the status line: shown as '?'.
    const QString text = withVisibleControls(fromCp1251(trimControl(version)));
    if (firmware)
        return text;
    // The detector's own form: day, month, "20", year, day and month
    // without leading zeros. Shown as a date where only one split of the
    // front into a day and a month makes a date.
    static const QRegularExpression form(u"^(\\d{2,4})(20\\d\\d)$"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return text;
    const QString front = match.captured(1);
    QString found;
    int splits = 0;
    for (int dayDigits = 1; dayDigits <= 2; ++dayDigits) {
        const int monthDigits = int(front.size()) - dayDigits;
        if (monthDigits < 1 || monthDigits > 2)
            continue;
        const int day = front.left(dayDigits).toInt();
        const int month = front.mid(dayDigits).toInt();
        if (day < 1 || day > 31 || month < 1 || month > 12)
            continue;
        ++splits;
        found = u"%1.%2.%3"_s.arg(front.left(dayDigits), front.mid(dayDigits), match.captured(2));
    }
    return splits == 1 ? found : text;
}

UpdateCheck checkForUpdates(DeviceLink &link, Exchange &exchange, AccountStore &store,
                            const std::function<QString()> &failureText)
{
    UpdateCheck check;
    const QString url = link.updateUrl();
    const DeviceIdentity identity = link.identity();
    check.database.detectorVersion = link.shown().databaseVersion;
    check.firmware.detectorVersion = link.shown().firmwareVersion;

    QByteArray login;
    QByteArray password;
    const SecretWipe wipeLogin(login);
    const SecretWipe wipePassword(password);
    const ServerStep step = openServerSession(exchange, store, url, login, password);
    if (step != ServerStep::Ready) {
        check.cancelled = link.cancelled();
        check.unreachable = step == ServerStep::Failed && !check.cancelled;
        check.failure = check.cancelled ? QString() : failureText();
        // Neither kind is known then.
        check.database.failure = check.firmware.failure = check.failure;
        return check;
    }
    for (const ServerUpdateKind *kind : {&databaseUpdateKind(), &firmwareUpdateKind()}) {
        UpdateCheckItem &item = kind->firmware ? check.firmware : check.database;
        const ServerVersionCheck answer = checkServerVersion(exchange, url, *kind, identity, login, password);
        if (link.cancelled()) {
            check.cancelled = true;
            return check;
        }
        item.serverVersion = displayServerVersion(answer.serverVersion, kind->firmware);
        switch (answer.verdict) {
        case ServerVersionCheck::Verdict::Newer:
            item.newer = true;
            break;
        case ServerVersionCheck::Verdict::Current:
            break;
        case ServerVersionCheck::Verdict::Failed:
        case ServerVersionCheck::Verdict::Aborted:
            item.failure = failureText();
            break;
        }
    }
    exchange.dropConnection();
    return check;
}

UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind)
{
    Frontend &frontend = link.frontend();
    const QString url = link.updateUrl();
    // The identity of this run: the request lines and the comparison use the
    // same one even if an identification were to slip in.
    const DeviceIdentity identity = link.identity();

    const auto cancelled = [&link] { return link.cancelled(); };
    QByteArray login;
    QByteArray password;
    const SecretWipe wipeLogin(login);
    const SecretWipe wipePassword(password);
    switch (openServerSession(exchange, store, url, login, password)) {
    case ServerStep::Ready:
        break;
    case ServerStep::Failed:
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Failed;
    case ServerStep::Aborted:
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Aborted;
    }

    using Verdict = ServerVersionCheck::Verdict;
    switch (checkServerVersion(exchange, url, kind, identity, login, password).verdict) {
    case Verdict::Newer:
        break;
    case Verdict::Current:
        frontend.messageBox(kind.currentBoxText, u"Внимание"_s, Frontend::Icon::Warning);
        frontend.setStatus(kind.currentStatus);
        return UpdateOutcome::Current;
    case Verdict::Failed:
        return UpdateOutcome::Failed;
    case Verdict::Aborted:
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Aborted;
    }

    // The bar shows from 0 for both downloads: it is the visible sign that
    // an operation holds the port and the exchange.
    QByteArray line = kind.firmware ? firmwareDownloadLine(identity, login, password)
                                    : databaseDownloadLine(identity, login, password);
    const SecretWipe wipeLine(line);
    QByteArray image;
    frontend.progressSetPosition(0);
    frontend.progressShow();
    bool tooLarge = false;
    const bool received = exchange.PostRequest(url, line, image, update::kMaximumImageSize, &tooLarge);
    exchange.dropConnection();
    frontend.progressHide();
    if (cancelled())
        return UpdateOutcome::Cancelled;
    if (!received && !tooLarge)
        return UpdateOutcome::Aborted;
    if (tooLarge || update::checkImageSize(image.size()) != update::ImageSize::Acceptable) {
        badImage(frontend);
        return UpdateOutcome::Failed;
    }

    const ContentFileKind &content = kind.content;
    if (!link.OpenComPort()) {
        frontend.setStatus(u"Сбой при подключении к устройству"_s);
        return UpdateOutcome::Failed;
    }
    link.ConfigureComPort();
    const DeviceWrite write(link);
    if (!write.permitted())
        return write.refusal() == DeviceWrite::Refusal::Cancelled ? UpdateOutcome::Cancelled : UpdateOutcome::Failed;
    frontend.setStatus(content.workingStatus);
    const TransferResult result =
        TransferBlock(link.transport(), frontend, image, content.kindLetter, 0x00, content.dataFailureText);
    const bool sent = result.data && result.closing;
    frontend.setStatus(sent ? content.successStatus : content.failureStatus);
    exchange.dropConnection();
    return sent ? UpdateOutcome::Updated : UpdateOutcome::Failed;
}

UpdateOutcome updateFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store,
                               const ServerUpdateKind &kind)
{
    const OperationGuard operation(link);
    link.frontend().setStatus(kind.clickStatus);
    const UpdateOutcome outcome = loadFromServer(link, exchange, store, kind);
    // The versions shown and stored are read anew from the detector, unless
    // an error ended the update in the middle.
    if (outcome != UpdateOutcome::Aborted && outcome != UpdateOutcome::Cancelled && !link.cancelled())
        link.IdentifyDevice();
    return outcome;
}

bool SendFeedback(DeviceLink &link, Exchange &exchange, AccountStore &store, const QByteArray &body)
{
    const OperationGuard operation(link);
    Frontend &frontend = link.frontend();
    const QString url = link.updateUrl();

    exchange.dropConnection();
    if (!exchange.ProbeServer(url, Exchange::ProbeFailure::BoxOnly))
        return false;
    QByteArray login;
    QByteArray password;
    const SecretWipe wipeLogin(login);
    const SecretWipe wipePassword(password);
    if (!EnsureCredentials(exchange, store, url, login, password)) {
        exchange.dropConnection();
        return false;
    }
    QString answer;
    QByteArray line = feedbackLine(login, password, body);
    const SecretWipe wipeLine(line);
    const bool posted = exchange.PostRequest(url, line, answer);
    exchange.dropConnection();
    if (!posted)
        return false;
    // The answer is not read, but an error named in its first item is not
    // a message delivered.
    const QList<QByteArray> items = SplitAnswer(answer);
    if (!items.isEmpty() && containsErrorWord(items.first())) {
        showServerDataError(exchange);
        return false;
    }
    frontend.messageBox(u"Ваше сообщение успешно отправлено"_s, u"Инфо"_s, Frontend::Icon::Warning);
    frontend.setStatus(u"Сообщение успешно отправлено"_s);
    return true;
}

} // namespace corvane
