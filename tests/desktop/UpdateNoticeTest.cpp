// Notifications of an update on the server: corvane-cli check --notify as the
// desktop starts it when a detector is plugged in, the window's check on
// connect, and the click on a notification; the notification service is
// played on a private bus.
#include "CliRunner.h"
#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"

#include "app/TMainForm.h"
#include "common/AppTexts.h"
#include "common/Settings.h"
#include "desktop/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

const QStringList kDetector{u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s};
const QString kBothNewer = u"Доступны новая база данных 16.12.2026 и новая прошивка 01.07"_s;

void offer(SimulatedServer &server, bool newer)
{
    server.setContent(u"default"_s, "database", newer ? "16122026" : "15122015", QByteArray(20000, 'd'));
    server.setContent(u"default"_s, "firmware", newer ? "01.07" : "01.05", QByteArray(20000, 'f'));
}

class UpdateNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.ready())
            GTEST_SKIP() << "dbus-daemon is not installed";
        services = bus.connect(u"services"_s);
        ASSERT_TRUE(notifications.registerOn(services));
    }

    PrivateBus bus;
    QDBusConnection services{QString()};
    FakeNotifications notifications;
};

TEST_F(UpdateNotice, CheckNotifySendsOneNotificationOnlyWhenThereIsAnUpdate)
{
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    // Closed unread: the program has nothing more to wait for.
    notifications.answer = FakeNotifications::Answer::Close;

    struct Row
    {
        const char *name;
        bool newer;
        bool settingOff;
        bool portHeld;
        bool offline;
        int notices;
    };
    const Row rows[] = {
        {"newer", true, false, false, false, 1},
        {"current", false, false, false, false, 0},
        {"setting off", true, true, false, false, 0},
        // The window holds it, and checks by itself.
        {"port held by another program", true, false, true, false, 0},
        {"offline", true, false, false, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        notifications.notices.clear();
        offer(server, row.newer);
        const qsizetype asked = server.journal().size();
        QTemporaryDir home;
        QDir().mkpath(home.filePath(u"config/MirevaCorvane"_s));
        if (row.settingOff)
            writeFile(home.filePath(u"config/MirevaCorvane/Updater.ini"_s), "[updates]\ncheckOnConnect=false\n");
        int held = -1;
        if (row.portHeld) {
            held = ::open(QFile::encodeName(sim.link()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        const CliRun run =
            CliRunner()
                .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                .set(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address())
                .serveEvents()
                .timeout(30000)
                .run({u"--port"_s, sim.link(), u"--server"_s, row.offline ? u"http://127.0.0.1:1"_s : server.base(),
                      u"check"_s, u"--notify"_s});
        if (held >= 0)
            ::close(held);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << "quiet: " << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << "quiet: " << run.err.toStdString();
        ASSERT_EQ(notifications.notices.size(), row.notices);
        if (row.notices > 0) {
            EXPECT_EQ(notifications.notices[0].summary, applicationTitle());
            EXPECT_EQ(notifications.notices[0].body, kBothNewer);
            EXPECT_EQ(notifications.notices[0].actions.value(0), u"default"_s) << "a click opens the window";
        }
        if (row.settingOff) {
            EXPECT_EQ(server.journal().size(), asked) << "the server is not asked";
        }
    }
    EXPECT_TRUE(sim.journalOf("transfer").isEmpty());
}

// The click asks the session bus for the window with the notification
// server's token, under the names of the session's kind; the check ends as
// soon as the window has answered (a minute of the notice and half a minute
// for the window would otherwise keep its unit going).
TEST_F(UpdateNotice, TheClickOpensTheWindowWithItsTokenAndTheCheckEndsOnItsAnswer)
{
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offer(server, true);
    FakeApplication window;
    QDBusConnection windowBus = bus.connect(u"window"_s);
    ASSERT_TRUE(window.registerOn(windowBus));
    notifications.answer = FakeNotifications::Answer::Click;
    notifications.activationToken = u"token-of-the-click"_s;

    struct Row
    {
        const char *name;
        bool wayland;
        QVariantMap platformData;
    };
    const Row rows[] = {
        {"Wayland", true, {{u"activation-token"_s, u"token-of-the-click"_s}}},
        {"X11",
         false,
         {{u"activation-token"_s, u"token-of-the-click"_s}, {u"desktop-startup-id"_s, u"token-of-the-click"_s}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        window.activations.clear();
        QTemporaryDir home;
        CliRunner runner;
        runner.set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
            .set(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address())
            .set(u"DISPLAY"_s, u":99"_s);
        if (row.wayland)
            runner.set(u"WAYLAND_DISPLAY"_s, u"wayland-9"_s);
        else
            runner.unset(u"WAYLAND_DISPLAY"_s);
        // Well within the half minute the check gives the window to answer.
        const CliRun run = runner.serveEvents().timeout(20000).run(
            {u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s});
        EXPECT_TRUE(run.finished) << "ended on the window's answer";
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_EQ(window.activations.size(), 1);
        EXPECT_EQ(window.activations[0], row.platformData);
    }
}

// The body of a notification is markup to services that offer it: a
// server's version goes there escaped, so that it shows as its characters.
TEST_F(UpdateNotice, VersionsWithMarkupReachTheNotificationAsText)
{
    {
        SCOPED_TRACE("the body escaped, the summary (plain text to every service) as it is");
        DesktopNotifier notifier(bus.connect(u"notifier"_s));
        notifier.notify(u"a <b> & c"_s, u"<a href=\"x\">1 & 2</a> \"quoted\" 'single'"_s);
        ASSERT_TRUE(waitFor([&] { return !notifications.notices.isEmpty(); }));
        EXPECT_EQ(notifications.notices[0].summary, u"a <b> & c"_s);
        EXPECT_EQ(notifications.notices[0].body,
                  u"&lt;a href=\"x\"&gt;1 &amp; 2&lt;/a&gt; \"quoted\" 'single'"_s);
        notifications.notices.clear();
    }
    {
        SCOPED_TRACE("a service that shows the body as it stands gets it as it stands");
        notifications.capabilities = QStringList{u"actions"_s, u"body"_s};
        DesktopNotifier notifier(bus.connect(u"notifier-plain"_s));
        notifier.notify(u"a"_s, u"<b>1 & 2</b>"_s);
        ASSERT_TRUE(waitFor([&] { return !notifications.notices.isEmpty(); }));
        EXPECT_EQ(notifications.notices[0].body, u"<b>1 & 2</b>"_s);
        notifications.notices.clear();
        notifications.capabilities.append(u"body-markup"_s);
    }
    // From the server, markup never gets as far: a version is a date or
    // two numbers, and anything else is an error answer, never shown.
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    // Quoted: an answer item holds blanks only between quotes.
    server.setContent(u"default"_s, "database", "\"<img src=x> & <b>16122026</b>\"", QByteArray(20000, 'd'));
    server.setContent(u"default"_s, "firmware", "<img>", QByteArray(20000, 'f'));
    notifications.answer = FakeNotifications::Answer::Close;
    QTemporaryDir home;
    const CliRun run = CliRunner()
                           .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                           .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                           .set(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address())
                           .serveEvents()
                           .timeout(30000)
                           .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << "an answer that cannot be used";
    EXPECT_TRUE(notifications.notices.isEmpty());
}

TEST_F(UpdateNotice, AClickOnTheNotificationIsPassedOnOnceWithItsToken)
{
    DesktopNotifier notifier(bus.connect(u"notifier"_s));
    notifications.answer = FakeNotifications::Answer::Click;
    notifications.activationToken = u"token-of-the-click"_s;
    QStringList clicks;
    const auto clicked = [&clicks](const QString &token) { clicks.append(token); };
    notifier.notify(u"a"_s, u"b"_s, u"Открыть"_s, clicked);
    EXPECT_TRUE(notifier.actionPending());
    ASSERT_TRUE(waitFor([&] { return !notifier.actionPending(); }));
    // The close that follows a click changes nothing.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(clicks, QStringList{u"token-of-the-click"_s});

    // A service without a token for the click: none is made up, nor is the
    // last one used again.
    notifications.activationToken.clear();
    notifier.notify(u"a"_s, u"b"_s, u"Открыть"_s, clicked);
    ASSERT_TRUE(waitFor([&] { return !notifier.actionPending(); }));
    EXPECT_EQ(clicks, QStringList({u"token-of-the-click"_s, QString()}));

    notifications.answer = FakeNotifications::Answer::Close;
    notifier.notify(u"a"_s, u"b"_s, u"Открыть"_s, clicked);
    ASSERT_TRUE(waitFor([&] { return !notifier.actionPending(); }));
    EXPECT_EQ(clicks.size(), 2) << "closed unread is no click";
}

TEST_F(UpdateNotice, OnlyTheServiceThatShowedTheNoticeTellsOfItsClick)
{
    DesktopNotifier notifier(bus.connect(u"notifier"_s));
    QStringList clicks;
    const auto clicked = [&clicks](const QString &token) { clicks.append(token); };
    notifier.notify(u"a"_s, u"b"_s, u"Открыть"_s, clicked);
    ASSERT_TRUE(waitFor([&] { return notifications.notices.size() == 1; }));
    const uint ours = 1; // the fake service's first id

    // Another program on the bus says our notice was clicked; the service
    // tells of a click on another notice. Neither is a click on ours.
    QDBusConnection intruder = bus.connect(u"intruder"_s);
    const auto intrude = [&intruder](const QString &member, const QVariantList &arguments) {
        QDBusMessage fake = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                       u"org.freedesktop.Notifications"_s, member);
        fake.setArguments(arguments);
        ASSERT_TRUE(intruder.send(fake));
        // A call after it: the bus has passed the signal on before it answers.
        ASSERT_TRUE(intruder.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s).value());
    };
    intrude(u"ActionInvoked"_s, {ours, u"default"_s});
    notifications.emitSignal(u"ActionInvoked"_s, {ours + 1, u"default"_s});
    // Then the service closes ours unread.
    notifications.emitSignal(u"NotificationClosed"_s, {ours, uint(2)});
    ASSERT_TRUE(waitFor([&] { return !notifier.actionPending(); }));
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_FALSE(notifier.refused());

    // A token from another program is not the service's: a real click
    // after it comes without one.
    notifier.notify(u"a"_s, u"b"_s, u"Открыть"_s, clicked);
    ASSERT_TRUE(waitFor([&] { return notifications.notices.size() == 2; }));
    intrude(u"ActivationToken"_s, {ours + 1, u"planted"_s});
    notifications.emitSignal(u"ActionInvoked"_s, {ours + 1, u"default"_s});
    ASSERT_TRUE(waitFor([&] { return !notifier.actionPending(); }));
    EXPECT_EQ(clicks, QStringList{QString()});
}

TEST_F(UpdateNotice, WithoutABusOrAServiceTheNoticeIsRefused)
{
    DesktopNotifier lone(QDBusConnection(u"corvane-test-no-bus"_s));
    EXPECT_FALSE(lone.available());
    lone.notify(u"a"_s, u"b"_s, u"Открыть"_s, [](const QString &) {});
    EXPECT_FALSE(lone.actionPending());
    EXPECT_TRUE(lone.refused());

    // A bus on which no notification service runs, nor can be started.
    PrivateBus empty;
    ASSERT_TRUE(empty.ready());
    DesktopNotifier unanswered(empty.connect(u"unanswered"_s));
    unanswered.notify(u"a"_s, u"b"_s, u"Открыть"_s, [](const QString &) {});
    ASSERT_TRUE(waitFor([&] { return !unanswered.actionPending(); }));
    EXPECT_TRUE(unanswered.refused());
}

TEST_F(UpdateNotice, TheWindowNotActiveTellsOfAnUpdateFoundOnConnect)
{
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offer(server, true);
    openProgramSettings()->setValue(u"updates/checkOnConnect"_s, true);
    const auto off = qScopeGuard([] { openProgramSettings()->setValue(u"updates/checkOnConnect"_s, false); });

    TMainForm::Options options;
    options.startupPauseMs = 0;
    auto dialogs = std::make_shared<RecordingDialogs>();
    options.dialogs = dialogs;
    options.port = sim.link();
    options.serverBase = server.base();
    options.desktop.notifier = std::make_shared<DesktopNotifier>(bus.connect(u"window"_s));
    TMainForm form(options);
    form.timer()->stop();
    form.TimerTimer();
    EXPECT_EQ(form.statusText(), kBothNewer);
    EXPECT_TRUE(dialogs->boxes.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !notifications.notices.isEmpty(); }));
    EXPECT_EQ(notifications.notices[0].body, kBothNewer);
    EXPECT_EQ(notifications.notices[0].actions.value(0), u"default"_s);
}

// An older version on the server is no update, and junk is no version: no
// notification for either, from check --notify or from the window, and
// nothing on the terminal.
TEST_F(UpdateNotice, NoNotificationForAnOlderVersionOrJunk)
{
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    notifications.answer = FakeNotifications::Answer::Close;
    openProgramSettings()->setValue(u"updates/checkOnConnect"_s, true);
    const auto off = qScopeGuard([] { openProgramSettings()->setValue(u"updates/checkOnConnect"_s, false); });
    struct Row
    {
        const char *name;
        QByteArray database, firmware;
        int exitCode; // of check --notify: junk is an answer that cannot be used
    };
    const Row rows[] = {
        {"older", "01012010", "01.04", 0},
        {"junk", "00122016", "error", 1},
        {"an empty item and 00.00", ";x", "00.00", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        notifications.notices.clear();
        server.setContent(u"default"_s, "database", row.database, QByteArray(20000, 'd'));
        server.setContent(u"default"_s, "firmware", row.firmware, QByteArray(20000, 'f'));
        QTemporaryDir home;
        const CliRun run = CliRunner()
                               .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                               .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                               .set(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address())
                               .serveEvents()
                               .timeout(30000)
                               .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s,
                                     u"--notify"_s});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << "quiet: " << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << "quiet: " << run.err.toStdString();

        TMainForm::Options options;
        options.startupPauseMs = 0;
        auto dialogs = std::make_shared<RecordingDialogs>();
        options.dialogs = dialogs;
        options.port = sim.link();
        options.serverBase = server.base();
        options.desktop.notifier = std::make_shared<DesktopNotifier>(bus.connect(u"window"_s));
        TMainForm form(options);
        form.timer()->stop();
        const qsizetype asked = server.journal().size();
        form.TimerTimer();
        ASSERT_TRUE(waitFor([&] { return server.journal().size() >= asked + 3; })) << "the window checked";
        EXPECT_EQ(form.statusText(), u"Устройство подключено"_s);
        EXPECT_TRUE(dialogs->boxes.isEmpty());
        // Time for a notification that should not come.
        waitFor([] { return false; }, 300);
        EXPECT_TRUE(notifications.notices.isEmpty());
    }
    EXPECT_TRUE(sim.journalOf("transfer").isEmpty());
}

} // namespace
