#include "update/ServerUpdates.h"

#include "common/Frontend.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/Transfer.h"
#include "update/Account.h"
#include "update/Exchange.h"
#include "update/Feedback.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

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

enum class Check { Newer, Current, Failed, Aborted };

// Posts the kind's check and judges its answer.
Check checkServerVersion(Exchange &exchange, const QString &url, const ServerUpdateKind &kind,
                         const DeviceIdentity &identity, const QByteArray &login, const QByteArray &password)
{
    const QByteArray line = kind.firmware ? firmwareCheckLine(identity, login, password)
                                          : databaseCheckLine(identity, login, password);
    QString answer;
    const bool posted = exchange.PostRequest(url, line, answer);
    exchange.dropConnection();
    if (!posted)
        return Check::Aborted;

    QByteArray item;
    if (!exchange.answerItem(SplitAnswer(answer), kind.firmware ? 1 : 0, item))
        return Check::Aborted;
    if (kind.firmware) {
        if (!update::firmwareVersionItemValid(item)) {
            showServerDataError(exchange);
            return Check::Failed;
        }
        if (update::firmwareVersionFound(item, identity.FirmwareVersion))
            return Check::Current;
    } else {
        if (containsErrorWord(item)) {
            showServerDataError(exchange);
            return Check::Failed;
        }
        if (update::databaseVersionFound(item, identity.DatabaseVersion))
            return Check::Current;
    }
    return Check::Newer;
}

} // namespace

UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind)
{
    Frontend &frontend = link.frontend();
    const QString url = link.updateUrl();
    // The identity of this run: the request lines and the comparison use the
    // same one even if an identification were to slip in.
    const DeviceIdentity identity = link.identity();

    exchange.dropConnection();
    const auto cancelled = [&link] { return link.cancelled(); };
    if (!exchange.ProbeServer(url))
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Failed;
    QByteArray login;
    QByteArray password;
    if (!EnsureCredentials(exchange, store, url, login, password)) {
        exchange.dropConnection();
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Aborted;
    }

    switch (checkServerVersion(exchange, url, kind, identity, login, password)) {
    case Check::Newer:
        break;
    case Check::Current:
        frontend.messageBox(kind.currentBoxText, u"Внимание"_s, Frontend::Icon::Warning);
        frontend.setStatus(kind.currentStatus);
        return UpdateOutcome::Current;
    case Check::Failed:
        return UpdateOutcome::Failed;
    case Check::Aborted:
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Aborted;
    }

    // The bar shows from 0 for both downloads: it is the visible sign that
    // an operation holds the port and the exchange.
    const QByteArray line = kind.firmware ? firmwareDownloadLine(identity, login, password)
                                          : databaseDownloadLine(identity, login, password);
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
    if (!EnsureCredentials(exchange, store, url, login, password)) {
        exchange.dropConnection();
        return false;
    }
    QString answer;
    const bool posted = exchange.PostRequest(url, feedbackLine(login, password, body), answer);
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
