// check and update: what the server holds against what the detector holds,
// and both updates in one go.

#include "cli/CliText.h"
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "common/AppTexts.h"
#include "common/Settings.h"
#include "common/Waiting.h"
#include "desktop/ApplicationService.h"
#include "desktop/DesktopNotifier.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "update/Exchange.h"

#include <QJsonObject>
#include <QUrl>

#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// How long check --notify stays for a click on its notification: as long as
// the desktop is asked to show it. After that a click reaches nobody.
constexpr int kNotificationMs = 60000;

// The detector identified and its port given back at once: the window, if
// it opens now, must not find it held for the time the server takes.
bool identifyAndLetGo(Context &ctx, bool quiet, QList<PortState> *ports = nullptr)
{
    DeviceLink &link = ctx.session().link();
    // Started when a device is plugged in, the detector may still be
    // starting up: quiet or not, it gets the seconds the window gives it.
    const bool identified = quiet ? link.FindStartingDetector(ports, false) : connectDetector(ctx);
    link.transport().close();
    return identified;
}

int exitCodeOf(const UpdateCheck &check)
{
    // Something to do is the answer, also when the other kind could not be
    // checked.
    if (check.updateAvailable())
        return UpdateAvailable;
    return check.failed() ? Failed : Success;
}

QString itemLine(const QString &what, const UpdateCheckItem &item)
{
    QString line = Cli::tr("%1: в радаре %2").arg(what, printable(item.detectorVersion));
    if (!item.serverVersion.isEmpty())
        line += Cli::tr(", на сервере %1").arg(printable(item.serverVersion));
    if (item.newer)
        line += Cli::tr(" — доступна новая версия");
    else if (item.older)
        line += Cli::tr(" — на сервере более старая версия");
    else if (item.unknown)
        line += Cli::tr(" — не удаётся сравнить с версией в радаре");
    else if (item.failure.isEmpty())
        line += Cli::tr(" — актуальна");
    else
        line += Cli::tr(" — не удалось проверить");
    return line + u'\n';
}

// Why a check (of both kinds, or of one) failed, on standard error, after
// the command's own name; each reason once.
void printCheckFailures(Context &ctx, const UpdateCheck &check)
{
    const QString command = ctx.args.value(0);
    const auto failure = [&command](const QString &what, const QString &text) {
        if (!text.isEmpty())
            warn(u"%1: %2: %3"_s.arg(command, what, terminalSafe(QString(text).replace(u'\n', u' '))));
    };
    if (!check.failure.isEmpty()) {
        if (!explainServerFailure(ctx))
            warn(u"%1: %2"_s.arg(command, terminalSafe(QString(check.failure).replace(u'\n', u' '))));
        return;
    }
    const bool same = check.database.failure == check.firmware.failure && !check.database.failure.isEmpty();
    if (same && explainServerFailure(ctx))
        return;
    failure(Cli::tr("database"), check.database.failure);
    if (!same)
        failure(Cli::tr("firmware"), check.firmware.failure);
    if (!check.database.failure.isEmpty() || !check.firmware.failure.isEmpty())
        failWith(ctx, error::serverAnswer, same || check.firmware.failure.isEmpty() ? check.database.failure
                                                                                       : check.firmware.failure);
}

void printCheck(Context &ctx, const UpdateCheck &check)
{
    print(stdout, itemLine(Cli::tr("База данных"), check.database) + itemLine(Cli::tr("Прошивка"), check.firmware));
    printCheckFailures(ctx, check);
}

QString connectionCause(ConnectionFailure failure)
{
    switch (failure) {
    case ConnectionFailure::Refused:
        return Cli::tr("connection refused");
    case ConnectionFailure::Tls:
        return Cli::tr("TLS failure");
    case ConnectionFailure::NameNotFound:
        return Cli::tr("name not found");
    case ConnectionFailure::TimedOut:
        return Cli::tr("timed out");
    case ConnectionFailure::None:
    case ConnectionFailure::Other:
        break;
    }
    return Cli::tr("the connection failed");
}

// How long a click waits for the window to start: the bus gives up on a
// service that has not taken its name by then anyway.
constexpr int kWindowStartMs = 30000;

// Nothing found by the search, or only ports another program holds (the
// window, which checks by itself): nothing to tell. Silent candidates or a
// port that cannot be opened: the check failed.
bool nothingToTell(const QList<PortState> &ports)
{
    bool held = false;
    bool failed = false;
    for (const PortState &port : ports) {
        held = held || port.state == PortState::State::InUse;
        failed = failed || port.state == PortState::State::NoAnswer || port.state == PortState::State::CannotOpen;
    }
    return held || !failed;
}

// check --notify, as the desktop starts it when a detector is plugged in:
// quiet on the terminal, and quiet altogether unless there is an update.
// The notification's click asks the session bus for the window, which the
// bus starts as its own child (or raises where it runs): never a child of
// this program, whose unit ends when it does. The bus tells of the click
// only while this program is on it, so it stays until the notification is
// clicked or closed, for as long as the desktop shows it at most. Where no
// session bus is named there is no notification: the text goes to standard
// output (the journal, when systemd runs it).
int checkAndNotify(Context &ctx)
{
    if (!corvane::checkOnConnect())
        return Success;
    // The one search, as every other command and the window have it.
    QList<PortState> ports;
    if (!identifyAndLetGo(ctx, true, &ports))
        return nothingToTell(ports) ? Success : Failed;
    const std::optional<UpdateCheck> check = ctx.session().checkForUpdates();
    if (!check || check->cancelled)
        return Failed;
    // A locked secret store (or one without its keyring yet) is no failure
    // of the check: it is tried again at the next plug, or the window asks.
    if (check->accountNotAvailableNow) {
        print(stdout, Cli::tr("Хранилище паролей сейчас недоступно: проверка обновлений не выполнена\n"));
        return Success;
    }
    // Offline is the usual reason for a probe that fails.
    if (!check->updateAvailable())
        return check->failed() && !check->unreachable ? Failed : Success;

    const QString text = updateAvailableText(*check);
    DesktopNotifier notifier;
    // The window's answer to Activate: the bus's reply wakes the wait
    // through its watcher (a pending call alone posts nothing to the loop).
    std::unique_ptr<QDBusPendingCallWatcher> windowStart;
    bool windowAnswered = false;
    notifier.notify(
        applicationTitle(), text, Cli::tr("Открыть"),
        [&windowStart, &windowAnswered](const QString &activationToken) {
            windowStart = std::make_unique<QDBusPendingCallWatcher>(
                activateApplication(namedSessionBus(), activationToken, kWindowStartMs));
            QObject::connect(windowStart.get(), &QDBusPendingCallWatcher::finished,
                             [&windowAnswered] { windowAnswered = true; });
        },
        kNotificationMs);
    Waiting &waiting = ctx.session().waiting();
    waiting.until([&notifier] { return !notifier.actionPending(); }, kNotificationMs);
    if (notifier.refused()) {
        print(stdout, text + u'\n');
        return Success;
    }
    if (!windowStart)
        return Success;
    waiting.until([&windowAnswered, &windowStart] { return windowAnswered || windowStart->isFinished(); },
                  kWindowStartMs);
    if (windowStart->isFinished() && !windowStart->isError())
        return Success;
    const QString reason = windowStart->isFinished() ? windowStart->error().message() : Cli::tr("no answer");
    warn(Cli::tr("the window could not be opened: %1").arg(terminalSafe(reason)));
    return Failed;
}

// A check stopped by a signal says so, and nothing of what it had not
// finished: neither kind is known then.
int checkCancelled(Context &ctx)
{
    ctx.frontend.setStatus(Session::cancelledStatusText());
    return failWith(ctx, error::interrupted, Session::cancelledStatusText());
}

} // namespace

bool explainServerFailure(Context &ctx)
{
    if (!ctx.hasSession())
        return false;
    const Exchange::Failure &failure = ctx.session().exchange().lastFailure();
    if (!failure.any)
        return false;
    if (failure.connection == ConnectionFailure::None) {
        failWith(ctx, error::serverAnswer, failure.error);
        return false;
    }
    const QUrl server(ctx.server);
    QString where = server.host();
    if (server.port() > 0)
        where += u':' + QString::number(server.port());
    QString text = Cli::tr("cannot reach the server %1: %2").arg(where, connectionCause(failure.connection));
    if (!failure.reason.isEmpty())
        text += u" ("_s + terminalSafe(failure.reason, false) + u')';
    warn(u"%1: %2"_s.arg(ctx.args.value(0), text));
    failWith(ctx, error::serverUnreachable, text);
    return true;
}

int commandCheck(Context &ctx)
{
    if (ctx.notify)
        return checkAndNotify(ctx);
    if (!identifyAndLetGo(ctx, false))
        return Failed;
    const std::optional<UpdateCheck> check = ctx.session().checkForUpdates();
    if (!check)
        return Failed;
    if (check->cancelled)
        return checkCancelled(ctx);
    if (ctx.json) {
        // Neither kind could be checked: the reason, once, as the error.
        printCheckFailures(ctx, *check);
        if (!check->failure.isEmpty()) {
            failWith(ctx, error::serverAnswer, check->failure);
            return Failed;
        }
        printJson(ctx, updateCheckJson(*check));
    } else {
        printCheck(ctx, *check);
    }
    return exitCodeOf(*check);
}

int commandUpdate(Context &ctx)
{
    if (!identifyAndLetGo(ctx, false))
        return Failed;
    Session &session = ctx.session();
    DeviceLink &link = session.link();
    // The detector of this command: no step writes into another.
    const DeviceIdentity detector = link.identity();
    const std::optional<UpdateCheck> check = session.checkForUpdates();
    if (!check)
        return Failed;
    if (check->cancelled)
        return checkCancelled(ctx);
    if (!check->failure.isEmpty()) {
        if (!ctx.json)
            print(stdout, itemLine(Cli::tr("База данных"), check->database)
                              + itemLine(Cli::tr("Прошивка"), check->firmware));
        printCheckFailures(ctx, *check);
        return Failed;
    }
    printCheckFailures(ctx, *check);
    struct Step
    {
        const ServerUpdateKind &kind;
        const UpdateCheckItem &found;
        QString name;
        QString key() const { return QLatin1String(kind.name); }
    };
    const Step steps[] = {
        {databaseUpdateKind(), check->database, Cli::tr("База данных")},
        {firmwareUpdateKind(), check->firmware, Cli::tr("Прошивка")},
    };
    // The database first: a firmware that fails leaves a detector that
    // still works with the database it has.
    QString summary;
    QJsonObject json;
    bool allWell = true;
    bool swapped = false;
    bool olderSkipped = false;
    bool incomparableSkipped = false;
    bool anyUpdated = false;
    for (const Step &step : steps) {
        QString outcome;
        QJsonObject stepJson{{u"outcome"_s, u"failed"_s}, {u"version"_s, QJsonValue::Null}};
        if (!step.found.failure.isEmpty()) {
            outcome = Cli::tr("не удалось проверить");
            stepJson[u"outcome"_s] = u"not-checked"_s;
            allWell = false;
        } else if (step.found.older && !ctx.allowOlder) {
            outcome = Cli::tr("пропущена: на сервере более старая версия");
            stepJson[u"outcome"_s] = u"older-skipped"_s;
            olderSkipped = true;
        } else if (step.found.unknown && !ctx.allowOlder) {
            outcome = cli::incomparableSkipped();
            stepJson[u"outcome"_s] = u"incomparable-skipped"_s;
            incomparableSkipped = true;
        } else if (!step.found.newer && !step.found.older && !step.found.unknown) {
            outcome = Cli::tr("актуальна (%1)").arg(printable(step.found.detectorVersion));
            stepJson[u"outcome"_s] = u"current"_s;
        } else if (swapped) {
            // An earlier step found another device on the port: whatever
            // answers there now is not the detector this command began with.
            outcome = Cli::tr("не обновлена: устройство заменено другим");
            stepJson[u"outcome"_s] = u"detector-changed"_s;
            failWith(ctx, error::detectorChanged, outcome);
            allWell = false;
        } else if (link.cancelled()) {
            outcome = Cli::tr("не обновлена");
            stepJson[u"outcome"_s] = u"cancelled"_s;
            allWell = false;
        } else {
            ctx.frontend.setPhase(phaseName(step.key()));
            UpdateStep run;
            run.older = olderVersionRule(ctx);
            const std::optional<UpdateOutcome> done = session.updateFromServer(step.kind, run);
            const UpdateOutcome result = done.value_or(UpdateOutcome::Failed);
            outcome = updateStepSummary(result, run);
            stepJson = updateStepJson(result, run);
            anyUpdated = anyUpdated || result == UpdateOutcome::Updated;
            if (result == UpdateOutcome::Updated && ctx.written == Context::Written::None)
                ctx.written = Context::Written::Confirmed;
            if (result == UpdateOutcome::NotConfirmed) {
                ctx.written = Context::Written::NotConfirmed;
                failWith(ctx, error::notConfirmed, outcome);
            }
            if (result == UpdateOutcome::DetectorChanged)
                failWith(ctx, error::detectorChanged, outcome);
            if (result == UpdateOutcome::Failed || result == UpdateOutcome::Aborted)
                explainServerFailure(ctx);
            olderSkipped = olderSkipped || result == UpdateOutcome::Older;
            incomparableSkipped = incomparableSkipped || result == UpdateOutcome::Incomparable;
            if (result != UpdateOutcome::Updated && result != UpdateOutcome::Current
                && result != UpdateOutcome::Older && result != UpdateOutcome::Incomparable) {
                if (result != UpdateOutcome::NotConfirmed)
                    explainOpenFailure(link);
                allWell = false;
            }
            // Another device in its place, or the detector gone from its
            // course (another detector answered its confirmation): nothing
            // more is written in this command.
            swapped = result == UpdateOutcome::DetectorChanged || !sameDetector(link.identity(), detector)
                      || link.detectorState() == DeviceLink::DetectorState::Gone;
        }
        summary += u"%1: %2\n"_s.arg(step.name, outcome);
        json.insert(step.key(), stepJson);
    }
    if (ctx.json) {
        json.insert(u"detector"_s, anyUpdated ? QJsonValue(holdsJson(ctx.shown)) : QJsonValue(QJsonValue::Null));
        printJson(ctx, jsonLine(json));
    } else {
        print(stdout, summary);
    }
    if (olderSkipped)
        explainOlderSkipped();
    if (incomparableSkipped)
        explainOlderSkipped(true);
    return allWell ? Success : Failed;
}

} // namespace corvane::cli
