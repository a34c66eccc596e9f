// bench-idle: what a program of ours costs while it only waits: the
// processor time and the wake-ups (voluntary context switches of all its
// threads, read from /proc) over a measured span. Each case runs with a
// settings folder, runtime folder and home of its own:
//   - no detector: corvane-updater searches the system's USB serial ports;
//   - a detector: corvane-detector-sim on a pseudo-terminal, named to the
//     window through CORVANE_PORT, identified before the span starts;
//   - selection window: the window (this program's child, with the window's
//     own code) with a detector, its selection of voice prompts open and
//     nobody choosing;
//   - notification wait: corvane-cli check --notify waiting for a click on
//     its notification, with a notification service (played here, on a
//     message bus of our own) that shows it and never answers.
// The goals: at most 0.02 % of one core in the first two cases, at most one
// wake-up a second in the last two.

#include "Measure.h"
#include "Peers.h"

#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "app/TMainForm.h"
#include "content/TFormSelectSound.h"
#include "device/DeviceLink.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace corvane::bench;

namespace {

constexpr double kGoalPercent = 0.02;
constexpr double kGoalWakeUpsPerSecond = 1.0;

// The child of the selection case: the window as corvane-updater runs it,
// with a detector; once it is identified "Загрузить звук" is clicked, and the
// selection window stays open until the program is ended.
int selectionWindowChild(int argc, char **argv)
{
    corvane::CorvaneApplication app(argc, argv);
    QTimer ready;
    ready.setInterval(100);
    QObject::connect(&ready, &QTimer::timeout, [&ready] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<corvane::TMainForm *>(widget);
            if (!form || !form->link().isConnected() || form->isBusy())
                continue;
            ready.stop();
            QTimer::singleShot(500, [] {
                for (QWidget *open : QApplication::topLevelWidgets())
                    if (qobject_cast<corvane::TFormSelectSound *>(open) && open->isVisible())
                        std::printf("selection window open\n");
                std::fflush(stdout);
            });
            // Runs until the selection ends: that is the wait measured.
            form->findChild<QPushButton *>(u"bbtnLoadSound"_s)->click();
            return;
        }
    });
    ready.start();
    return corvane::runUpdater(app);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--selection-window-child") == 0)
            return selectionWindowChild(argc, argv);

    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Processor time and wake-ups of our programs while they wait: the idle window with no detector and with\n"
        u"one, the open selection window, and corvane-cli check --notify waiting for a click.\n"
        u"The window runs offscreen unless QT_QPA_PLATFORM says otherwise."_s);
    parser.addHelpOption();
    const QCommandLineOption secondsOption(u"seconds"_s, u"Length of each idle span (default 120)."_s, u"N"_s,
                                           u"120"_s);
    const QCommandLineOption waitSecondsOption(
        u"wait-seconds"_s, u"Length of the selection and notification spans (default 30, at most 50)."_s, u"N"_s,
        u"30"_s);
    const QCommandLineOption settleOption(u"settle"_s, u"Seconds to let the window start before measuring (default 5)."_s,
                                          u"N"_s, u"5"_s);
    const QCommandLineOption programOption(u"program"_s, u"The window program (default: beside this benchmark)."_s,
                                           u"PATH"_s, here + u"/corvane-updater"_s);
    const QCommandLineOption simulatorOption(u"simulator"_s, u"The detector simulator (default: beside this benchmark)."_s,
                                             u"PATH"_s, here + u"/corvane-detector-sim"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Run one case: none, detector, selection or notify."_s, u"CASE"_s);
    parser.addOptions({secondsOption, waitSecondsOption, settleOption, programOption, simulatorOption, onlyOption});
    parser.process(app);

    bool ok = false;
    const int seconds = parser.value(secondsOption).toInt(&ok);
    if (!ok || seconds < 1) {
        say(u"bench-idle: --seconds takes a whole number of seconds\n"_s);
        return 2;
    }
    const int waitSeconds = qBound(1, parser.value(waitSecondsOption).toInt(), 50);
    const int settle = qMax(1, parser.value(settleOption).toInt());
    const QString only = parser.value(onlyOption);
    const QStringList cases{u"none"_s, u"detector"_s, u"selection"_s, u"notify"_s};
    if (!only.isEmpty() && !cases.contains(only)) {
        say(u"bench-idle: --only takes none, detector, selection or notify\n"_s);
        return 2;
    }
    const auto wanted = [&only](const QString &name) { return only.isEmpty() || only == name; };

    QTemporaryDir folder;
    if (!folder.isValid()) {
        say(u"bench-idle: no temporary folder\n"_s);
        return 1;
    }
    int ttys = int(QDir(u"/sys/class/tty"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    say(u"window: %1\nthis machine: %2 ttys, clock tick %3 ms, %4 s per idle case, %5 s per waiting case, after %6 s "
        u"to settle\n\n"_s.arg(parser.value(programOption))
            .arg(ttys)
            .arg(1000.0 / double(sysconf(_SC_CLK_TCK)))
            .arg(seconds)
            .arg(waitSeconds)
            .arg(settle));

    QList<Result> results;
    QString error;
    say(u"%1  %2  %3  %4  %5  %6  %7\n"_s.arg(u"case"_s, -18)
            .arg(u"span s"_s, 7)
            .arg(u"clock ticks"_s, 11)
            .arg(u"CPU ms"_s, 8)
            .arg(u"% of a core"_s, 11)
            .arg(u"wake-ups"_s, 8)
            .arg(u"per s"_s, 7));
    const auto report = [&](Result r, double goalPercent, double goalWakeUps) {
        r.goalPercent = goalPercent;
        r.goalWakeUps = goalWakeUps;
        say(u"%1  %2  %3  %4  %5  %6  %7%8\n"_s.arg(r.name, -18)
                .arg(r.seconds, 7, 'f', 1)
                .arg(r.clockTicks, 11)
                .arg(r.cpuMs, 8, 'f', 1)
                .arg(r.percent, 11, 'f', 3)
                .arg(r.wakeUps, 8)
                .arg(r.wakeUpsPerSecond, 7, 'f', 2)
                .arg(r.met() ? QString() : u"  (over the goal)"_s));
        results.append(r);
    };
    const auto fail = [](const QString &why) {
        say(u"bench-idle: %1\n"_s.arg(why));
        return 1;
    };
    if (wanted(u"none"_s)) {
        Program window;
        if (!window.start(parser.value(programOption), {}, folder.filePath(u"none"_s), {}, &error))
            return fail(error);
        QThread::sleep(static_cast<unsigned long>(settle));
        const auto result = measure(window, u"no detector"_s, seconds, &error);
        if (!result)
            return fail(error);
        report(*result, kGoalPercent, -1);
    }
    if (wanted(u"detector"_s)) {
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"detector"_s), &error))
            return fail(error);
        Program window;
        if (!window.start(parser.value(programOption), {}, folder.filePath(u"detector-window"_s),
                          {{u"CORVANE_PORT"_s, simulator.link()}}, &error))
            return fail(error);
        // Measured once the window has identified the detector, as it sits
        // on a desk with the detector plugged in.
        const QDeadlineTimer identified(std::chrono::seconds(settle + 10));
        while (!simulator.answered() && !identified.hasExpired())
            QThread::msleep(100);
        if (!simulator.answered())
            return fail(u"the window did not identify the simulated detector: %1"_s.arg(window.output()));
        QThread::sleep(static_cast<unsigned long>(settle));
        const auto result = measure(window, u"a detector"_s, seconds, &error);
        if (!result)
            return fail(error);
        report(*result, kGoalPercent, -1);
    }
    if (wanted(u"selection"_s)) {
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"selection"_s), &error))
            return fail(error);
        Program window;
        if (!window.start(QCoreApplication::applicationFilePath(), {u"--selection-window-child"_s},
                          folder.filePath(u"selection-window"_s), {{u"CORVANE_PORT"_s, simulator.link()}}, &error))
            return fail(error);
        if (!waitUntil([&] { return window.output().contains(u"selection window open"_s); }, (settle + 20) * 1000))
            return fail(u"the selection window did not open: %1"_s.arg(window.output()));
        runFor(settle * 1000);
        const auto result = measure(window, u"selection window"_s, waitSeconds, &error);
        if (!result)
            return fail(error);
        report(*result, -1, kGoalWakeUpsPerSecond);
    }
    if (wanted(u"notify"_s)) {
        Bus bus;
        if (!bus.start(folder.filePath(u"bus"_s)))
            return fail(u"no message bus (dbus-daemon)"_s);
        SilentNotifications notifications;
        QDBusConnection connection = bus.connection();
        if (!connection.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                       QDBusConnection::ExportAllSlots)
            || !connection.registerService(u"org.freedesktop.Notifications"_s))
            return fail(u"the notification service could not be registered"_s);
        UpdateServer server;
        if (!server.start(here + u"/corvane-update-server"_s, folder.filePath(u"server"_s)))
            return fail(u"the update server did not start"_s);
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"notify"_s), &error))
            return fail(error);
        Program cli;
        if (!cli.start(here + u"/corvane-cli"_s,
                       {u"--port"_s, simulator.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s},
                       folder.filePath(u"notify-cli"_s), {{u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address()}}, &error))
            return fail(error);
        if (!waitUntil([&] { return notifications.shown > 0; }, 30000))
            return fail(u"no notification came: %1"_s.arg(cli.output()));
        runFor(1000);
        const auto result = measure(cli, u"notification wait"_s, waitSeconds, &error);
        if (!result)
            return fail(error);
        report(*result, -1, kGoalWakeUpsPerSecond);
    }

    bool met = true;
    for (const Result &r : results)
        met = met && r.met();
    say(met ? u"\ngoals met: at most %1 % of a core idle, at most %2 wake-up(s) a second waiting\n"_s.arg(kGoalPercent)
                  .arg(kGoalWakeUpsPerSecond)
            : u"\ngoals NOT met: at most %1 % of a core idle, at most %2 wake-up(s) a second waiting\n"_s
                  .arg(kGoalPercent)
                  .arg(kGoalWakeUpsPerSecond));
    return met ? 0 : 1;
}
