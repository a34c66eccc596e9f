// What only a real desktop shows, in a desktop session of Debian's own
// programs (Xvfb, openbox and dunst, or sway and mako; a private session bus;
// the accessibility bus): the notice of corvane-cli check --notify and the
// window its click starts through the session bus and brings to the front, a
// second start of the window, in both kinds of session; no bus ever started
// where the session names none, the port search behind the notice, and the
// window driven by a screen reader.
#include "DesktopSession.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "device/FakeSysfs.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <signal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane::test;

namespace {

const QString kTitle = u"Mireva Corvane программа обновления"_s;
const QStringList kDetector{u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s};
const QString kBothNewer = u"Доступны новая база данных 16.12.2026 и новая прошивка 01.07"_s;
constexpr int kLongMs = 60000;

// The server holds a newer database and firmware than kDetector: images the
// simulator takes its new versions from.
void offerNewer(SimulatedServer &server)
{
    server.setContent(u"default"_s, "database", "16122026", taggedImage("CORVANE-DB 16.12.26", 20000));
    server.setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 20000));
}

QStringList framesOf(const SimulatedDetector &device)
{
    QStringList frames;
    for (const QJsonObject &line : device.journalOf("frame"))
        frames.append(line.value(u"frame"_s).toString());
    return frames;
}

bool displayedNotices(DesktopSession &session, int count)
{
    return session.displayedNotices() == count;
}

// The environment a process was started with, one variable a line.
QByteArrayList environmentOf(qint64 pid)
{
    QFile environ(u"/proc/%1/environ"_s.arg(pid));
    return environ.open(QIODevice::ReadOnly) ? environ.readAll().split('\0') : QByteArrayList();
}

bool finishedWithSuccess(QProcess &process)
{
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// What the screen reader script said, and how it ended.
struct ScreenReader
{
    int exitCode = -1;
    QString said;
};

ScreenReader screenReader(DesktopSession &session, const QStringList &args)
{
    QProcess reader;
    reader.setProcessEnvironment(session.environment());
    reader.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's own Python, where python3-pyatspi is.
    reader.start(u"/usr/bin/python3"_s, QStringList{QStringLiteral(CORVANE_ATSPI_SCRIPT)} + args);
    ScreenReader result;
    if (!reader.waitForStarted() || !reader.waitForFinished(3 * kLongMs)) {
        reader.kill();
        reader.waitForFinished();
    } else if (reader.exitStatus() == QProcess::NormalExit) {
        result.exitCode = reader.exitCode();
    }
    result.said = QString::fromUtf8(reader.readAll());
    return result;
}

#define ASSERT_SESSION(session) ASSERT_TRUE((session).failure().isEmpty()) << (session).failure().toStdString()

// The same tests in an X11 session and in a Wayland one.
class EitherSession : public ::testing::TestWithParam<DesktopSession::Kind>
{
protected:
    DesktopSession::Parts parts(bool notifications = true) const
    {
        return {.kind = GetParam(), .sessionBus = true, .notifications = notifications};
    }
};

std::string kindName(const ::testing::TestParamInfo<DesktopSession::Kind> &info)
{
    return info.param == DesktopSession::Kind::Wayland ? "Wayland" : "X11";
}

} // namespace

namespace corvane::test {
// The kind by its name in the test's listing.
void PrintTo(DesktopSession::Kind kind, std::ostream *out)
{
    *out << (kind == DesktopSession::Kind::Wayland ? "Wayland" : "X11");
}
} // namespace corvane::test

namespace {

INSTANTIATE_TEST_SUITE_P(DesktopSession, EitherSession,
                         ::testing::Values(DesktopSession::Kind::X11, DesktopSession::Kind::Wayland), kindName);

TEST_P(EitherSession, AClickOnTheNoticeStartsTheWindowThroughTheSessionBusInFront)
{
    DesktopSession session(parts());
    ASSERT_SESSION(session);
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewer(server);
    session.setSetting(u"updates/checkOnConnect"_s, u"true"_s);
    // The detector's terminal itself: the session's user may open it.
    const QString port = session.grant(sim.ptyPath());
    // The window the bus starts finds the same detector and server.
    ASSERT_TRUE(session.setActivationEnvironment({{u"CORVANE_PORT"_s, port}, {u"CORVANE_SERVER"_s, server.base()}}));

    QProcess &check = session.start("corvane-cli", {u"--port"_s, port, u"--server"_s, server.base(), u"check"_s,
                                                    u"--notify"_s});
    ASSERT_TRUE(waitFor([&] { return displayedNotices(session, 1); }, kLongMs)) << "the notice is shown";
    EXPECT_EQ(session.window(kTitle), QString()) << "no window before the click";
    ASSERT_TRUE(session.clickNotice());
    const qint64 checkPid = check.processId();
    ASSERT_TRUE(waitFor([&] { return check.state() == QProcess::NotRunning; }, kLongMs));
    EXPECT_TRUE(finishedWithSuccess(check)) << "exit code " << check.exitCode();

    QString window;
    ASSERT_TRUE(waitFor([&] { return !(window = session.window(kTitle)).isEmpty(); }, kLongMs));
    const qint64 pid = session.pidOfWindow(window);
    ASSERT_GT(pid, 0);
    EXPECT_NE(parentOf(pid), checkPid);
    // The bus names itself to what it starts (its go-between has handed the
    // window on by now, to the reaper of the session).
    EXPECT_TRUE(environmentOf(pid).contains("DBUS_STARTER_BUS_TYPE=session")) << "the session bus started it";
    EXPECT_TRUE(waitFor([&] { return session.activeWindow() == window; }, kLongMs)) << "the window is the active one";
    EXPECT_TRUE(waitFor([&] { return session.drawnOnScreen(window); }, kLongMs)) << "and shows, drawn";
    // The check is gone (its unit with it); the window stays.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    EXPECT_EQ(session.window(kTitle, pid), window);
}

TEST_P(EitherSession, ASecondStartBringsTheFirstToTheFrontAndEnds)
{
    DesktopSession session(parts(false));
    ASSERT_SESSION(session);
    QProcess &first = session.start("corvane-updater");
    QString window;
    ASSERT_TRUE(waitFor([&] { return !(window = session.window(kTitle, first.processId())).isEmpty(); }, kLongMs));
    ASSERT_TRUE(waitFor([&] { return session.activeWindow() == window; }, kLongMs));
    ASSERT_TRUE(session.turnAwayFrom(window));
    ASSERT_TRUE(waitFor([&] { return session.window(kTitle).isEmpty(); }, kLongMs)) << "out of sight";

    // As a launcher starts it: with a token from the compositor where the
    // session has one to give (Wayland, where nothing comes to the front
    // without one).
    CliRunner second = session.runner("corvane-updater");
    const QString token = session.launcherActivationToken();
    if (session.kind() == DesktopSession::Kind::Wayland) {
        ASSERT_FALSE(token.isEmpty());
        second.set(u"XDG_ACTIVATION_TOKEN"_s, token);
    }
    const CliRun run = second.timeout(kLongMs).run({});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(waitFor([&] { return session.window(kTitle) == window; }, kLongMs)) << "shown again";
    EXPECT_TRUE(waitFor([&] { return session.activeWindow() == window; }, kLongMs)) << "and active";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(session.window(kTitle, first.processId()), window) << "the first";
}

TEST(DesktopSession, WithoutASessionBusNoBusIsStarted)
{
    DesktopSession session({.sessionBus = false, .notifications = false});
    ASSERT_SESSION(session);
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewer(server);
    session.setSetting(u"updates/checkOnConnect"_s, u"true"_s);

    // The window, as under ssh -X: a display, no bus. It finds the detector
    // and checks the server (its status line says what it found).
    QProcess &updater = session.start("corvane-updater", {},
                                      {{u"CORVANE_PORT"_s, sim.link()}, {u"CORVANE_SERVER"_s, server.base()}});
    QString window;
    ASSERT_TRUE(waitFor([&] { return !(window = session.window(kTitle, updater.processId())).isEmpty(); }, kLongMs));
    ASSERT_TRUE(waitFor([&] { return server.journal().size() >= 3; }, kLongMs)) << "the check on connect ran";
    // Menus and the accessibility bridge ask for a bus too.
    ASSERT_TRUE(session.tool(u"xdotool"_s, {u"key"_s, u"--window"_s, window, u"F10"_s}));
    ::kill(pid_t(updater.processId()), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return updater.state() == QProcess::NotRunning; }, kLongMs));

    // check --notify: no notification, the text on standard output.
    const CliRun check = session.runner()
                             .timeout(kLongMs)
                             .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_EQ(check.out.trimmed(), kBothNewer);

    const QStringList left = session.leftovers();
    EXPECT_FALSE(left.contains(u"dbus-launch"_s)) << left.join(u' ').toStdString();
    EXPECT_FALSE(left.contains(u"dbus-daemon"_s)) << left.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(session.home() + u"/.dbus"_s)) << "no bus was autolaunched for this display";
}

TEST(DesktopSession, TheRuntimeFoldersBusIsTheSessionBus)
{
    // dbus-user-session names the bus by its place alone: no variable.
    DesktopSession session;
    ASSERT_SESSION(session);
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewer(server);
    session.setSetting(u"updates/checkOnConnect"_s, u"true"_s);
    QProcess &check = session.start("corvane-cli",
                                    {u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s},
                                    {{u"DBUS_SESSION_BUS_ADDRESS"_s, QString()}});
    ASSERT_TRUE(waitFor([&] { return displayedNotices(session, 1); }, kLongMs));
    // Closed unread: the check ends, nothing opened.
    ASSERT_TRUE(session.closeNotices());
    ASSERT_TRUE(waitFor([&] { return check.state() == QProcess::NotRunning; }, kLongMs));
    EXPECT_TRUE(finishedWithSuccess(check));
    EXPECT_EQ(session.window(kTitle), QString());
}

TEST(DesktopSession, TheNoticeFindsTheDetectorBehindASilentBoardOnItsUsbIds)
{
    DesktopSession session;
    ASSERT_SESSION(session);
    // A hobby board on ttyACM0 that never answers, the detector on ttyACM1.
    FakeSysfs sysfs;
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    sysfs.addAcm(u"ttyACM1"_s, u"1-2"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    const QString dev = sysfs.root() + u"/dev"_s;
    ASSERT_TRUE(QDir().mkpath(dev));
    SimulatedDetector board({u"--no-answer"_s}, dev + u"/ttyACM0"_s);
    SimulatedDetector detector(kDetector, dev + u"/ttyACM1"_s);
    ASSERT_TRUE(board.ready());
    ASSERT_TRUE(detector.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewer(server);
    session.setSetting(u"updates/checkOnConnect"_s, u"true"_s);

    QProcess &check = session.start("corvane-cli", {u"--server"_s, server.base(), u"check"_s, u"--notify"_s},
                                    {{u"CORVANE_SYSFS_ROOT"_s, sysfs.root()}});
    ASSERT_TRUE(waitFor([&] { return displayedNotices(session, 1); }, kLongMs)) << "the detector was found";
    ASSERT_TRUE(session.closeNotices());
    ASSERT_TRUE(waitFor([&] { return check.state() == QProcess::NotRunning; }, kLongMs));
    EXPECT_TRUE(finishedWithSuccess(check)) << "exit code " << check.exitCode();
    board.waitForInfoRequests(1);
    EXPECT_EQ(framesOf(board), QStringList({u"info"_s})) << "the board got the identification request only";
    EXPECT_EQ(detector.waitForInfoRequests(2), 2) << "first contact: asked twice";
}

// A property of the secret service's objects, as the test sees them.
QVariant secretsProperty(QDBusConnection bus, const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, path,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << interface << name;
    const QDBusMessage answer = bus.call(get);
    return answer.arguments().isEmpty() ? QVariant() : answer.arguments().constFirst().value<QDBusVariant>().variant();
}

QStringList collections(DesktopSession &session)
{
    QStringList paths;
    for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(
             secretsProperty(session.bus(), u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
                             u"Collections"_s)))
        paths.append(path.path());
    paths.sort();
    return paths;
}

// The desktop's prompter, as gnome-keyring asks it for an unlock or a new
// keyring's password: every prompt begun is counted and left unanswered, as
// by a person who is not there.
class PromptCounter : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

public:
    bool start(QDBusConnection bus)
    {
        return bus.registerObject(u"/org/gnome/keyring/Prompter"_s, this, QDBusConnection::ExportAllSlots)
            && bus.registerService(u"org.gnome.keyring.SystemPrompter"_s);
    }
    int begun = 0;

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath &, const QDBusMessage &message)
    {
        ++begun;
        message.setDelayedReply(true);
    }
    void PerformPrompt(const QDBusObjectPath &, const QString &, const QVariantMap &, const QString &,
                       const QDBusMessage &message)
    {
        message.setDelayedReply(true);
    }
    void StopPrompting(const QDBusObjectPath &) {}
};

QStringList requestKinds(const SimulatedServer &server)
{
    QStringList kinds;
    for (const QJsonObject &entry : server.journal())
        kinds.append(entry.value(u"kind"_s).toString());
    return kinds;
}

// check --notify is started by the plug, and no person waits for it: it
// asks gnome-keyring with no prompt. Unlocked, it goes through (the key made
// there once); locked after an auto-login, or without a login keyring yet,
// it asks the server nothing that needs the account, makes no key and no
// keyring, shows no notice, and says so in one line.
TEST(DesktopSession, TheBackgroundCheckNeverWaitsOnTheSecretStore)
{
    DesktopSession session;
    ASSERT_SESSION(session);
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewer(server);
    session.setSetting(u"updates/checkOnConnect"_s, u"true"_s);
    const QString account = session.home() + u"/.config/MirevaCorvane/User.ini"_s;
    const QString keyFile = session.home() + u"/.local/share/MirevaCorvane/seal.key"_s;
    PromptCounter prompter;
    ASSERT_TRUE(prompter.start(session.bus()));
    const QStringList args{u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s};
    const auto check = [&] { return session.runner().serveEvents().timeout(kLongMs).run(args); };
    const auto readFile = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    {
        SCOPED_TRACE("no default collection");
        ASSERT_TRUE(session.startSecretStore(std::nullopt)) << session.failure().toStdString();
        const QStringList before = collections(session);
        const CliRun run = check();
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.count(u'\n'), 1) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(u"Хранилище паролей"_s)) << run.out.toStdString();
        EXPECT_EQ(session.displayedNotices(), 0);
        EXPECT_EQ(collections(session), before) << "no keyring made";
        EXPECT_FALSE(QFileInfo::exists(account)) << "no account asked for";
        EXPECT_FALSE(QFileInfo::exists(keyFile)) << "no second key";
        EXPECT_FALSE(requestKinds(server).contains(u"v5"_s)) << requestKinds(server).join(u' ').toStdString();
        session.stopSecretStore();
    }
    {
        SCOPED_TRACE("unlocked");
        ASSERT_TRUE(session.startSecretStore(QByteArray("login password")));
        QProcess &run = session.start("corvane-cli", args);
        EXPECT_TRUE(waitFor([&] { return displayedNotices(session, 1); }, kLongMs)) << "the check went through";
        ASSERT_TRUE(session.closeNotices());
        ASSERT_TRUE(waitFor([&] { return run.state() == QProcess::NotRunning; }, kLongMs));
        EXPECT_TRUE(finishedWithSuccess(run));
        EXPECT_TRUE(readFile(account).contains("@keyring:")) << "sealed with the keyring's key";
        EXPECT_FALSE(QFileInfo::exists(keyFile));
        session.stopSecretStore();
    }
    {
        SCOPED_TRACE("locked");
        const QByteArray stored = readFile(account);
        ASSERT_TRUE(session.startSecretStore(std::nullopt));
        const QString login = u"/org/freedesktop/secrets/collection/login"_s;
        ASSERT_EQ(secretsProperty(session.bus(), login, u"org.freedesktop.Secret.Collection"_s, u"Locked"_s),
                  QVariant(true));
        const qsizetype asked = server.journal().size();
        const CliRun run = check();
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.count(u'\n'), 1) << run.out.toStdString();
        EXPECT_EQ(session.displayedNotices(), 0);
        EXPECT_EQ(secretsProperty(session.bus(), login, u"org.freedesktop.Secret.Collection"_s, u"Locked"_s),
                  QVariant(true))
            << "no unlock";
        EXPECT_EQ(readFile(account), stored) << "the account as it was";
        EXPECT_FALSE(QFileInfo::exists(keyFile)) << "no second key";
        const QStringList kinds = requestKinds(server).mid(asked);
        EXPECT_FALSE(kinds.contains(u"v0"_s) || kinds.contains(u"v4"_s) || kinds.contains(u"v5"_s))
            << kinds.join(u' ').toStdString();
    }
    EXPECT_EQ(prompter.begun, 0) << "no prompt was ever begun";
}

// A detector still starting up when it is plugged in: the search asks a
// silent candidate again at about 1, 2, 4 and 8 s after its plug.
TEST(DesktopSession, TheWindowIdentifiesADetectorThatAnswersOnlyAfterFiveSeconds)
{
    DesktopSession session({.sessionBus = true, .notifications = false, .accessibility = true});
    ASSERT_SESSION(session);
    FakeSysfs sysfs;
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    const QString dev = sysfs.root() + u"/dev"_s;
    ASSERT_TRUE(QDir().mkpath(dev));
    SimulatedDetector detector(kDetector + QStringList{u"--answer-after"_s, u"5"_s}, dev + u"/ttyACM0"_s);
    ASSERT_TRUE(detector.ready());

    QProcess &updater = session.start(
        "corvane-updater", {},
        {{u"CORVANE_SYSFS_ROOT"_s, sysfs.root()}, {u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s}});
    ASSERT_EQ(updater.state(), QProcess::Running);
    const ScreenReader reader = screenReader(session, {u"--status"_s, u"Устройство подключено"_s});
    EXPECT_EQ(reader.exitCode, 0) << reader.said.toStdString();
    EXPECT_GE(detector.infoRequests(), 2) << "asked again, without a replug";
}

TEST(DesktopSession, AScreenReaderUserLoadsTheDatabaseFromTheServer)
{
    DesktopSession session({.sessionBus = true, .notifications = false, .accessibility = true});
    ASSERT_SESSION(session);
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewer(server);

    QProcess &updater = session.start("corvane-updater", {},
                                      {{u"CORVANE_PORT"_s, sim.link()},
                                       {u"CORVANE_SERVER"_s, server.base()},
                                       {u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s}});
    ASSERT_EQ(updater.state(), QProcess::Running);
    // Found by its name, pressed, and the outcome read back from the status
    // bar, as a screen reader does it.
    const ScreenReader reader = screenReader(session, {u"--press"_s, u"Загрузить базу с сайта"_s, u"--status"_s,
                                                       u"Файл с базой данных успешно загружен"_s});
    EXPECT_EQ(reader.exitCode, 0) << reader.said.toStdString();
    const QList<QJsonObject> transfers = sim.waitForTransfers(1);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0].value(u"transfer"_s).toString(), u"G"_s);
}

} // namespace

#include "DesktopSessionTest.moc"
