// check and update: what the server holds against what the detector holds,
// and both updates in one go.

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
    QString line = u"%1: в радаре %2"_s.arg(what, printable(item.detectorVersion));
    if (!item.serverVersion.isEmpty())
        line += u", на сервере %1"_s.arg(printable(item.serverVersion));
    if (item.newer)
        line += u" — доступна новая версия"_s;
    else if (item.older)
        line += u" — на сервере более старая версия"_s;
    else if (item.unknown)
        line += u" — не удаётся сравнить с версией в радаре"_s;
    else if (item.failure.isEmpty())
        line += u" — актуальна"_s;
    else
        line += u" — не удалось проверить"_s;
    return line + u'\n';
}

// Why a check (of both kinds, or of one) failed, on standard error.
void printCheckFailures(const UpdateCheck &check)
{
    const auto failure = [](const QString &what, const QString &text) {
        if (!text.isEmpty())
            print(stderr, u"corvane-cli: %1: %2\n"_s.arg(what, terminalSafe(QString(text).replace(u'\n', u' '))));
    };
    if (!check.failure.isEmpty()) {
        failure(u"check"_s, check.failure);
        return;
    }
    failure(u"database"_s, check.database.failure);
    failure(u"firmware"_s, check.firmware.failure);
}

void printCheck(const UpdateCheck &check)
{
    print(stdout, itemLine(u"База данных"_s, check.database) + itemLine(u"Прошивка"_s, check.firmware));
    printCheckFailures(check);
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
        print(stdout, u"Хранилище паролей сейчас недоступно: проверка обновлений не выполнена\n"_s);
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
        applicationTitle(), text, u"Открыть"_s,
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
    const QString reason = windowStart->isFinished() ? windowStart->error().message() : u"no answer"_s;
    print(stderr, u"corvane-cli: the window could not be opened: %1\n"_s.arg(terminalSafe(reason)));
    return Failed;
}

// A check stopped by a signal says so, and nothing of what it had not
// finished: neither kind is known then.
int checkCancelled(Context &ctx)
{
    if (ctx.json)
        print(stdout, QString::fromUtf8(failureJson(Session::cancelledStatusText())));
    ctx.frontend.setStatus(Session::cancelledStatusText());
    return Failed;
}

} // namespace

int commandCheck(Context &ctx)
{
    if (ctx.notify)
        return checkAndNotify(ctx);
    if (!identifyAndLetGo(ctx, false)) {
        if (ctx.json)
            print(stdout, QString::fromUtf8(failureJson(ctx.frontend.lastReport())));
        return Failed;
    }
    const std::optional<UpdateCheck> check = ctx.session().checkForUpdates();
    if (!check)
        return Failed;
    if (check->cancelled)
        return checkCancelled(ctx);
    if (ctx.json) {
        const QByteArray json = updateCheckJson(*check);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    } else {
        printCheck(*check);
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
        printCheck(*check);
        return Failed;
    }
    printCheckFailures(*check);
    struct Step
    {
        const ServerUpdateKind &kind;
        const UpdateCheckItem &found;
        QString name;
    };
    const Step steps[] = {
        {databaseUpdateKind(), check->database, u"База данных"_s},
        {firmwareUpdateKind(), check->firmware, u"Прошивка"_s},
    };
    // The database first: a firmware that fails leaves a detector that
    // still works with the database it has.
    QString summary;
    bool allWell = true;
    bool swapped = false;
    bool olderSkipped = false;
    bool incomparableSkipped = false;
    for (const Step &step : steps) {
        QString outcome;
        if (!step.found.failure.isEmpty()) {
            outcome = u"не удалось проверить"_s;
            allWell = false;
        } else if (step.found.older && !ctx.allowOlder) {
            outcome = u"пропущена: на сервере более старая версия"_s;
            olderSkipped = true;
        } else if (step.found.unknown && !ctx.allowOlder) {
            outcome = cli::incomparableSkipped();
            incomparableSkipped = true;
        } else if (!step.found.newer && !step.found.older && !step.found.unknown) {
            outcome = u"актуальна (%1)"_s.arg(printable(step.found.detectorVersion));
        } else if (swapped) {
            // An earlier step found another device on the port: whatever
            // answers there now is not the detector this command began with.
            outcome = u"не обновлена: устройство заменено другим"_s;
            allWell = false;
        } else if (link.cancelled()) {
            outcome = u"не обновлена"_s;
            allWell = false;
        } else {
            UpdateStep run;
            run.older = olderVersionRule(ctx);
            const std::optional<UpdateOutcome> done = session.updateFromServer(step.kind, run);
            const UpdateOutcome result = done.value_or(UpdateOutcome::Failed);
            outcome = updateStepSummary(result, run);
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
    }
    print(stdout, summary);
    if (olderSkipped)
        explainOlderSkipped();
    if (incomparableSkipped)
        explainOlderSkipped(true);
    return allWell ? Success : Failed;
}

} // namespace corvane::cli
