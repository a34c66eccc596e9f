/*
 * Compares the server's database and firmware with what the detector holds, writes a chosen image
 * into it, and posts feedback messages. Both kinds share one path: a ServerUpdateKind supplies the
 * texts and size limit, and its firmware flag picks the request line, the answer item and the
 * comparison. An update passes through probe, account, version check, download, port, transfer and
 * confirmation in that order, and a step that fails ends it with an outcome of its own. Login,
 * password and request lines live in local buffers, wiped on the way out. A cancel is asked from
 * the link after the steps, because a stopped step otherwise looks like a failed one.
 */
#include "update/ServerUpdates.h"
#include "common/AppTexts.h"
#include "common/CodePage.h"
#include "common/Frontend.h"
#include "common/VisibleText.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/Transfer.h"
#include "history/WriteHistory.h"
#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/Feedback.h"
#include "update/SealKey.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The kinds' texts, shown in the language in use when they are shown.
constexpr LaterText updateText(const char *source)
{
    // The context must be the one given to QT_TRANSLATE_NOOP below: the strings are collected for
    // translation under that name, and a lookup under another would find nothing.
    return {"UpdateTexts", source};
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// values are matched to the fields of ServerUpdateKind by position alone: two texts swapped here
// would still compile and show the wrong message.
const ServerUpdateKind &databaseUpdateKind()
{
    static const ServerUpdateKind kind{
        "database",
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "Загрузка файла с базой данных с сервера")),
        databaseFileKind(),
        false,
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "В устройстве загружена актуальная версия базы данных.")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "Загружена актуальная версия базы данных")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts",
            "На сервере более старая версия базы данных (%1), чем в устройстве (%2).\n"
            "Загрузить её в устройство?")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "На сервере более старая версия базы данных, она не загружена")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts",
            "Версию базы данных в устройстве (%2) не удаётся сравнить с версией на сервере (%1).\n"
            "Загрузить версию с сервера в устройство?")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts",
            "Версию базы данных в устройстве не удаётся сравнить с версией на сервере, она не загружена")),
    };
    return kind;
}

// The true flag is what makes this kind differ in behaviour: item 1 of the check answer instead of
// item 0, the firmware comparison, which takes no date, and a version shown as text instead of
// being read as a date.
const ServerUpdateKind &firmwareUpdateKind()
{
    static const ServerUpdateKind kind{
        "firmware",
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "Загрузка файла с прошивкой")),
        firmwareFileKind(),
        true,
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "В устройстве загружена актуальная версия прошивки.")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "Загружена актуальная версия прошивки")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts",
            "На сервере более старая версия прошивки (%1), чем в устройстве (%2).\n"
            "Загрузить её в устройство?")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts", "На сервере более старая версия прошивки, она не загружена")),
        updateText(QT_TRANSLATE_NOOP("UpdateTexts",
            "Версию прошивки в устройстве (%2) не удаётся сравнить с версией на сервере (%1).\n"
            "Загрузить версию с сервера в устройство?")),
        updateText(QT_TRANSLATE_NOOP(
            "UpdateTexts", "Версию прошивки в устройстве не удаётся сравнить с версией на сервере, она не загружена")),
    };
    return kind;
}

namespace {

// For an image refused by its size. It runs before the port is opened, so the detector has not
// been touched by this download.
void badImage(Frontend &frontend)
{
    frontend.messageBox(UpdateTexts::tr("Получены ошибочные данные с сервера.\nПроверьте информацию о приборе."),
        UpdateTexts::tr("Внимание"), Frontend::Icon::Warning);
    frontend.setStatus(UpdateTexts::tr("Получены ошибочные данные с сервера"));
}

} // namespace

// Fills login and password in the caller's buffers, so the caller has to set up their wiping
// before the call. On Ready the connection is left as the account step left it, and the request
// that follows drops it.
ServerStep openServerSession(Exchange &exchange, AccountStore &store, const QString &url, QByteArray &login,
                             QByteArray &password)
{
    // The probe has to start without a connection left over from an earlier operation.
    exchange.dropConnection();
    if (!exchange.ProbeServer(url))
        return ServerStep::Failed;
    if (!EnsureCredentials(exchange, store, url, login, password)) {
        // Callers return at once on Aborted and don't drop the connection themselves.
        exchange.dropConnection();
        return ServerStep::Aborted;
    }
    return ServerStep::Ready;
}

// Posts one check line and turns the chosen item of the answer into a verdict. The version is
// returned as raw bytes, because the later comparison with the detector needs the server's own
// form, not the displayed one.
ServerVersionCheck checkServerVersion(Exchange &exchange, const QString &url, const ServerUpdateKind &kind,
                                      const DeviceIdentity &identity, const QByteArray &login,
                                      const QByteArray &password)
{
    using Verdict = ServerVersionCheck::Verdict;
    QByteArray line = kind.firmware ? firmwareCheckLine(identity, login, password)
                                    : databaseCheckLine(identity, login, password);
    // The line holds the login and password. The wiper is declared after it and so is destroyed
    // first, while the buffer still exists, on whichever return is taken.
    const SecretWipe wipeLine(line);
    QString answer;
    const bool posted = exchange.PostRequest(url, line, answer);
    // Dropped before the result is looked at, so that both success and failure leave no connection
    // behind.
    exchange.dropConnection();
    if (!posted)
        return {Verdict::Aborted, {}};

    QByteArray item;
    if (!exchange.answerItem(SplitAnswer(answer), kind.firmware ? 1 : 0, item))
        return {Verdict::Aborted, {}};
    // The server's version goes first, so Newer means that the server is ahead of the detector.
    // Swapping the arguments would turn Newer and Older round. The database comparison also needs
    // the detector's date.
    const update::VersionOrder order =
        kind.firmware ? update::compareFirmwareVersion(item, identity.FirmwareVersion)
                      : update::compareDatabaseVersion(item, identity.DatabaseVersion, identity.DatabaseDate);
    switch (order) {
    case update::VersionOrder::Newer:
        return {Verdict::Newer, item};
    case update::VersionOrder::Current:
        return {Verdict::Current, item};
    case update::VersionOrder::Older:
        return {Verdict::Older, item};
    case update::VersionOrder::Incomparable:
        return {Verdict::Incomparable, item};
    // The one order that leaves the switch without returning: it goes on to the data error box
    // below. The item still travels with Failed, so a caller must not take a filled version for a
    // usable one.
    case update::VersionOrder::Unreadable:
        break;
    }
    showServerDataError(exchange);
    return {Verdict::Failed, item};
}

QString updateAvailableText(const UpdateCheck &check)
{
    const QString database = UpdateTexts::tr("новая база данных %1").arg(check.database.serverVersion);
    const QString firmware = UpdateTexts::tr("новая прошивка %1").arg(check.firmware.serverVersion);
    // Both texts go in with a single arg call. Chained calls would search the text already
    // inserted, and a server version containing "%2" would then take the place meant for the
    // firmware.
    if (check.database.newer && check.firmware.newer)
        return UpdateTexts::tr("Доступны %1 и %2").arg(database, firmware);
    if (check.database.newer)
        return UpdateTexts::tr("Доступна %1").arg(database);
    if (check.firmware.newer)
        return UpdateTexts::tr("Доступна %1").arg(firmware);
    return {};
}

QString displayServerVersion(const QByteArray &version, bool firmware)
{
    // Control characters inside (an escape sequence, a line break) would
    // steer a terminal or hide part of the status line: shown as '?'.
    const QByteArray trimmed = trimControl(version);
    if (!firmware) {
        // Only a single possible reading is shown as a date. With none or several the bytes are
        // shown as they came, since picking one of several dates could name the wrong version.
        const QList<update::DatabaseReading> readings = update::databaseVersionReadings(trimmed);
        if (readings.size() == 1)
            return readings.first().shown;
    }
    return withVisibleControls(fromCp1251(trimmed));
}

UpdateCheck checkForUpdates(DeviceLink &link, Exchange &exchange, AccountStore &store,
                            const std::function<QString()> &failureText)
{
    UpdateCheck check;
    const QString url = link.updateUrl();
    const DeviceIdentity identity = link.identity();
    // Filled before anything can fail, so that even an early return tells the caller what the
    // detector holds.
    check.database.detectorVersion = link.shown().databaseVersion;
    check.firmware.detectorVersion = link.shown().firmwareVersion;

    QByteArray login;
    QByteArray password;
    const SecretWipe wipeLogin(login);
    const SecretWipe wipePassword(password);
    const ServerStep step = openServerSession(exchange, store, url, login, password);
    if (step != ServerStep::Ready) {
        // A cancel outranks the other reasons: unreachable stays false and the failure text empty,
        // yet UpdateCheck::failed() is still true through the cancelled flag.
        check.cancelled = link.cancelled();
        check.unreachable = step == ServerStep::Failed && !check.cancelled;
        // Aborted has several causes; the key store's own flag singles out the case where the key
        // could be had only by a prompt.
        check.accountNotAvailableNow = step == ServerStep::Aborted && store.keys().notAvailableNow();
        check.failure = check.cancelled ? QString() : failureText();
        // Neither kind is known then.
        check.database.failure = check.firmware.failure = check.failure;
        return check;
    }
    // Each kind has its own request, and a failure of the database check does not stop the
    // firmware check: one item can carry a failure while the other says newer.
    for (const ServerUpdateKind *kind : {&databaseUpdateKind(), &firmwareUpdateKind()}) {
        UpdateCheckItem &item = kind->firmware ? check.firmware : check.database;
        const ServerVersionCheck answer = checkServerVersion(exchange, url, *kind, identity, login, password);
        // Tested before the verdict, so that a check broken off by the cancel is not recorded as a
        // failure of this kind. If the cancel comes in the second round, the database item keeps
        // what the first round found.
        if (link.cancelled()) {
            check.cancelled = true;
            return check;
        }
        item.serverVersion = displayServerVersion(answer.serverVersion, kind->firmware);
        switch (answer.verdict) {
        case ServerVersionCheck::Verdict::Newer:
            item.newer = true;
            break;
        case ServerVersionCheck::Verdict::Older:
            item.older = true;
            break;
        case ServerVersionCheck::Verdict::Incomparable:
            item.unknown = true;
            break;
        // No flag is set: a server version with newer, older and unknown all false and no failure
        // text means the detector is up to date.
        case ServerVersionCheck::Verdict::Current:
            break;
        case ServerVersionCheck::Verdict::Failed:
        case ServerVersionCheck::Verdict::Aborted:
            // What the server sent is no version: nothing of it is shown.
            item.serverVersion.clear();
            // Has to be fetched now: it is the last text shown, and the next kind's check may
            // replace it.
            item.failure = failureText();
            break;
        }
    }
    exchange.dropConnection();
    return check;
}

namespace {

// Whether a server version older than the detector's (`incomparable`: one
// that cannot be compared with it) is to be written.
bool writeDoubtful(DeviceLink &link, const ServerUpdateKind &kind, const UpdateStep &step, const QByteArray &version,
                   bool incomparable)
{
    // Skip leaves write false and Write makes it true, both without a question; only with Ask does
    // the person's answer decide.
    Frontend &frontend = link.frontend();
    bool write = step.older == OlderVersion::Write;
    if (step.older == OlderVersion::Ask) {
        const QString detector = kind.firmware ? link.shown().firmwareVersion : link.shown().databaseVersion;
        const QString &question = incomparable ? kind.incomparableQuestion : kind.olderQuestion;
        // The two-argument arg fills by number, not by position: the server's version is %1 and
        // the detector's %2, even in the incomparable texts, which name %2 first.
        write = frontend.askYesNo(
            question.arg(displayServerVersion(version, kind.firmware), withVisibleControls(detector)),
            UpdateTexts::tr("Внимание"));
    }
    // After a cancel no status is set here; the caller sees the false result, asks the link again
    // and reports Cancelled instead of Older or Incomparable.
    if (!write && !link.cancelled())
        frontend.setStatus(incomparable ? kind.incomparableStatus : kind.olderStatus);
    return write;
}

} // namespace

// Uses a default step, that is OlderVersion::Skip: an older or incomparable version is not
// written, and the version found is not passed on.
UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind)
{
    UpdateStep step;
    return loadFromServer(link, exchange, store, kind, step);
}

UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind,
                             UpdateStep &step)
{
    // A caller may use the same step again. Clearing first means that any return before the
    // download leaves both versions empty, not those of the previous run. The older field is the
    // caller's choice and stays.
    step.version.clear();
    step.shownVersion.clear();
    Frontend &frontend = link.frontend();
    const QString url = link.updateUrl();
    // The identity of this run: the request lines and the comparison use the
    // same one even if an identification were to slip in.
    const DeviceIdentity identity = link.identity();

    // Asked anew at each return, not stored once, since the cancel can come during any of the
    // steps.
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
    const ServerVersionCheck check = checkServerVersion(exchange, url, kind, identity, login, password);
    // What the detector must report once the image is in: the version this
    // check named.
    const QByteArray sentVersion = check.serverVersion;
    switch (check.verdict) {
    case Verdict::Newer:
        break;
    case Verdict::Older:
        if (!writeDoubtful(link, kind, step, check.serverVersion, false))
            return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Older;
        break;
    case Verdict::Incomparable:
        if (!writeDoubtful(link, kind, step, check.serverVersion, true))
            return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Incomparable;
        break;
    case Verdict::Current:
        // The one verdict that ends the update with nothing wrong: no image is fetched, and
        // step.version stays empty.
        frontend.messageBox(kind.currentBoxText, UpdateTexts::tr("Внимание"), Frontend::Icon::Warning);
        frontend.setStatus(kind.currentStatus);
        return UpdateOutcome::Current;
    case Verdict::Failed:
        return UpdateOutcome::Failed;
    case Verdict::Aborted:
        return cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::Aborted;
    }

    // What this step downloads is what its own check named, whatever an
    // earlier check saw.
    step.version = check.serverVersion;
    step.shownVersion = displayServerVersion(check.serverVersion, kind.firmware);

    // The bar shows from 0 for both downloads: it is the visible sign that
    // an operation holds the port and the exchange.
    QByteArray line = kind.firmware ? firmwareDownloadLine(identity, login, password)
                                    : databaseDownloadLine(identity, login, password);
    const SecretWipe wipeLine(line);
    QByteArray image;
    frontend.progressSetPosition(0);
    frontend.progressShow();
    bool tooLarge = false;
    // Nothing larger than a file of the kind the detector takes is kept.
    const ContentFileKind &content = kind.content;
    // tooLarge tells an image over the limit from a post that failed otherwise: the first is bad
    // server data and ends as Failed, the second as Aborted.
    const bool received = exchange.PostRequest(url, line, image, content.maximumSize, &tooLarge);
    exchange.dropConnection();
    // Hidden before the results are judged, so that none of the returns below leaves the bar
    // standing.
    frontend.progressHide();
    if (cancelled())
        return UpdateOutcome::Cancelled;
    if (!received && !tooLarge)
        return UpdateOutcome::Aborted;
    // The image can also arrive whole and still have a size that checkImageSize does not accept,
    // so both tests are needed.
    if (tooLarge || update::checkImageSize(image.size(), content.maximumSize) != update::ImageSize::Acceptable) {
        badImage(frontend);
        return UpdateOutcome::Failed;
    }

    // Opened only once the whole image is in memory and its size accepted: a broken download
    // cannot leave the detector half written. Returns up to and including this one add nothing to
    // the history.
    if (!link.OpenComPort()) {
        frontend.setStatus(UpdateTexts::tr("Сбой при подключении к устройству"));
        return UpdateOutcome::Failed;
    }
    link.ConfigureComPort();
    // History: the write is recorded where it ends, whichever way.
    TransferResult result;
    // Captures by reference, so the checksum is read when a record is made: after a refusal it is
    // that of an empty TransferResult, after the transfer that of the image sent.
    const auto recorded = [&](UpdateOutcome outcome, WriteRecord::Outcome kept) {
        recordWrite(link, {QLatin1StringView(kind.name), {}, 0, url, step.version, &image, kept, result.sha256});
        return outcome;
    };
    {
        // Lives only in this block, so the write has ended before the confirmation below questions
        // the detector. The refusal has to be looked at before the first byte is sent.
        DeviceWrite write(link);
        switch (write.refusal()) {
        case DeviceWrite::Refusal::None:
            break;
        case DeviceWrite::Refusal::Cancelled:
            return recorded(UpdateOutcome::Cancelled, WriteRecord::Outcome::Cancelled);
        case DeviceWrite::Refusal::DetectorChanged:
            // The history has no outcome of its own for this here: it is kept as Failed, while the
            // caller is told DetectorChanged.
            return recorded(UpdateOutcome::DetectorChanged, WriteRecord::Outcome::Failed);
        }
        frontend.setStatus(content.workingStatus);
        result = TransferBlock(link.transport(), frontend, image, content.kindLetter, 0x00, content.dataFailureText);
        // Must be told before the block ends, while the write object still exists.
        write.wentOut(result.wentOut());
    }
    exchange.dropConnection();
    if (!result.wentOut()) {
        frontend.setStatus(content.failureStatus);
        return recorded(UpdateOutcome::Failed, WriteRecord::Outcome::Failed);
    }
    // Taken is what the detector reports now, by the test that called it current.
    const auto holds = [&](const DeviceIdentity &now) {
        // Compares with the identity read after the write, not with the one taken at the start.
        // Newer, Older, Incomparable and Unreadable all count as not holding the image.
        const update::VersionOrder order =
            kind.firmware ? update::compareFirmwareVersion(sentVersion, now.FirmwareVersion)
                          : update::compareDatabaseVersion(sentVersion, now.DatabaseVersion, now.DatabaseDate);
        return order == update::VersionOrder::Current;
    };
    // The record is made only after the confirmation has answered, because its outcome depends on
    // it. A false answer doesn't mean that nothing was written: the image did go out.
    return confirmContentWrite(link, content, result.gone, holds)
               ? recorded(UpdateOutcome::Updated, WriteRecord::Outcome::Confirmed)
               : recorded(UpdateOutcome::NotConfirmed, WriteRecord::Outcome::NotConfirmed);
}

UpdateOutcome updateFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store,
                               const ServerUpdateKind &kind)
{
    UpdateStep step;
    return updateFromServer(link, exchange, store, kind, step);
}

UpdateOutcome updateFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store,
                               const ServerUpdateKind &kind, UpdateStep &step)
{
    // loadFromServer relies on its caller for this guard. It is held until the return, so it also
    // covers the identification at the end.
    const OperationGuard operation(link);
    link.frontend().setStatus(kind.clickStatus);
    const UpdateOutcome outcome = loadFromServer(link, exchange, store, kind, step);
    // The versions shown and stored are read anew from the detector, unless
    // an error ended the update in the middle; after an image that went
    // out, the confirmation read them.
    const bool asked = outcome == UpdateOutcome::Updated || outcome == UpdateOutcome::NotConfirmed;
    // Leaves Current, Older, Incomparable, Failed and DetectorChanged to be identified anew. The
    // link is asked about a cancel as well, since one can arrive after the outcome was settled.
    if (outcome != UpdateOutcome::Aborted && outcome != UpdateOutcome::Cancelled && !asked && !link.cancelled())
        link.IdentifyDevice();
    return outcome;
}

// Needs the server and the account but not the port. A false result covers a failed probe, account
// step or post as well as an error named by the server.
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
    // The emptiness test guards first(), which needs a non-empty list. An answer without any items
    // therefore counts as delivered.
    if (!items.isEmpty() && containsErrorWord(items.first())) {
        showServerDataError(exchange);
        return false;
    }
    frontend.messageBox(
        UpdateTexts::tr("Ваше сообщение успешно отправлено"), UpdateTexts::tr("Инфо"), Frontend::Icon::Warning);
    frontend.setStatus(feedbackSentStatus());
    return true;
}

// A function and not a stored string, so the text is looked up at each call and code outside
// SendFeedback can use the same wording.
QString feedbackSentStatus()
{
    return UpdateTexts::tr("Сообщение успешно отправлено");
}

} // namespace corvane
