// The account reset as a person meets it: the window's menu and corvane-cli,
// against the detector simulator and the reference update server.
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "ShownText.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "app/Startup.h"
#include "common/AppTexts.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "update/AccountStore.h"

#include <QAction>
#include <QFileInfo>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingDialogs;
using corvane::test::SimulatedDetector;
using corvane::test::SimulatedServer;

namespace {

// Compared as exact text with the one question the window asks, so a change of wording in the
// program has to be made here too.
const QString kQuestion = u"Внимание: Вы уверены, что хотите получить новые логин и пароль?"_s;

// The fixture joins gtest to the window, simulated detector, server and recorded dialogs of
// WindowWithPeers. The tests check results straight after trigger(), with no wait, so a reset has
// to be finished by the time trigger() returns, and the dialog answer has to be set before it.
class UpdateWindow : public ::testing::Test, public corvane::test::WindowWithPeers
{
protected:
    // Hides the base class's start(), so a test that brings its own WindowPeers has to call
    // WindowWithPeers::start() by its full name. A fault such as "status=500@v6" names after the @
    // the request kind it applies to. With identify false the link has no update address.
    void start(const QStringList &serverFaults = {}, bool identify = true)
    {
        WindowWithPeers::start({}, serverFaults, identify);
    }
    bool idle()
    {
        // isHidden() reports the bar's own state. A check of isVisible() would also say "not
        // visible" when merely the window around it is not shown.
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden()
            && form().findChild<QAction *>(u"mmResetLogin"_s)->isEnabled();
    }
};

} // namespace

TEST_F(UpdateWindow, ResetFromTheMenu)
{
    start();
    dialogs->yesNoAnswer = true;
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    EXPECT_EQ(dialogs->questions, QStringList{kQuestion});
    EXPECT_EQ(form().statusText(), u"Логин и пароль изменены"_s);
    EXPECT_TRUE(dialogs->boxes.isEmpty());
    // The order counts: one probe first, then the one v6 request that carries the reset.
    EXPECT_EQ(requestKinds(), (QStringList{u"probe"_s, u"v6"_s}));
    // Nothing is stored before the first reset, so both the login and the password go out empty.
    EXPECT_EQ(server->journal().last().value(u"line"_s).toString(), u"i=;p=;v=6"_s);
    EXPECT_TRUE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(AccountStore::defaultSettingsPath()).constData(), &st), 0);
    // The mask leaves just the permission bits of st_mode. The file holds the account, so its
    // owner may read and write it, and group and others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(idle());

    // The second reset sends the pair the first one stored.
    AccountStore store;
    QByteArray login;
    QByteArray password;
    QString error;
    // Read before the second trigger: that reset stores a new pair, and the request has to be
    // compared with the old one.
    ASSERT_EQ(store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    // Both values go into a single arg() call, which replaces in one pass, so a "%2" inside the
    // login would not be taken for the password's place.
    EXPECT_EQ(server->journal().last().value(u"line"_s).toString(),
              u"i=%1;p=%2;v=6"_s.arg(QString::fromLatin1(login), QString::fromLatin1(password)));
}

TEST_F(UpdateWindow, NoEscOrBusyChangesNothing)
{
    start();
    dialogs->yesNoAnswer = false; // No, Esc and the title bar's close all answer "not Yes"
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    EXPECT_EQ(dialogs->questions.size(), 1);
    // Not even the probe goes out before the user has said Yes.
    EXPECT_TRUE(requestKinds().isEmpty());
    EXPECT_EQ(form().statusText(), u"Устройство подключено"_s);
    EXPECT_FALSE(QFileInfo::exists(AccountStore::defaultSettingsPath()));

    // While another operation runs the command does nothing at all.
    dialogs->yesNoAnswer = true;
    {
        // Holds the window's link as busy until the closing brace. The answer is Yes by now, so a
        // command that wrongly went ahead would show up as a request.
        const OperationGuard running(form().link());
        form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    }
    // Still the one question from the first half: the busy command did not get as far as asking.
    EXPECT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(requestKinds().isEmpty());
}

TEST_F(UpdateWindow, ServerErrorEndsThroughTheErrorReportAndTheWindowStaysUsable)
{
    start({u"status=500@v6"_s});
    dialogs->yesNoAnswer = true;
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"HTTP/1.1 500 Internal Server Error"_s);
    EXPECT_EQ(dialogs->boxes[0].caption, applicationTitle());
    // A failed reset must leave no account file behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
    EXPECT_TRUE(idle());
    // No identification follows the failed operation.
    form().TimerTimer();
    // The count runs from the start of the test, so a third request could come from the timer tick
    // called just above.
    EXPECT_EQ(sim->infoRequests(), 2) << "the first contact's two requests only";
}

// A redirect's Location is the server's text: the error box that names it
// shows it as the characters it is, not as a red page of its own.
TEST_F(UpdateWindow, RedirectToAMarkupLocationIsNamedAsTextInTheBox)
{
    // The table asks for a height of 700 so that rendering it as markup would show in the measured
    // sizes below, not just in the text.
    const QString location =
        u"http://<table height=700 bgcolor=red><tr><td><h1><font color=red>YOUR DETECTOR IS LOCKED. CALL 8-800"
        "</font></h1></td></tr></table>"_s;
    // The test keeps its own pointer to these dialogs, because it needs the list of boxes as they
    // were laid out on screen.
    auto shown = std::make_shared<corvane::test::ShowingDialogs>();
    corvane::test::WindowPeers peers;
    peers.serverFaults = {u"location=%1@v6"_s.arg(location)};
    peers.dialogs = shown;
    WindowWithPeers::start(peers);
    // A fatal failure inside start() returns from that function alone, so the test has to stop
    // itself here before it uses the window.
    ASSERT_FALSE(HasFatalFailure());
    shown->yesNoAnswer = true;
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();

    const QString expected = u"Сервер перенаправил на неверный адрес: %1"_s.arg(location);
    // This is the text handed to the dialogs; the checks on the seen box cover what the user gets
    // to see.
    EXPECT_EQ(boxTexts(), QStringList{expected});
    ASSERT_EQ(shown->seen.size(), 1);
    const corvane::test::SeenBox &box = shown->seen[0];
    EXPECT_TRUE(box.plain) << "shown as markup";
    // The shown text may contain zero-width spaces, which are invisible, so they are taken out
    // before comparing.
    EXPECT_EQ(QString(box.text).remove(QChar(0x200B)), expected);
    EXPECT_LT(box.labelSize.height(), 300) << "a few lines of text, not a table 700 pixels high";
    EXPECT_LT(box.boxSize.height(), 400);
    EXPECT_FALSE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
    EXPECT_TRUE(idle());
}

TEST_F(UpdateWindow, EmptyAddressGivesTheConnectionFailure)
{
    start({}, false);
    // The precondition of the whole test: without an identified detector there is no server
    // address.
    ASSERT_TRUE(form().link().updateUrl().isEmpty());
    dialogs->yesNoAnswer = true;
    // Calls the handler directly, since trigger() does nothing on an action that has been
    // disabled.
    form().mmResetLoginClick();
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s);
    EXPECT_EQ(dialogs->boxes[0].caption, u"Ошибка"_s);
    // The status bar has the same message on one line and without the final full stop, so the two
    // texts are checked separately.
    EXPECT_EQ(form().statusText(), u"Не удалось подключиться. Возможно отсутствует связь с сервером"_s);
    EXPECT_TRUE(requestKinds().isEmpty());
}

TEST(TerminalResetLogin, AnswersAndExitCodes)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        // A running total, not a count per row: the rows share one server and its journal. The
        // second row brings it to 1, and the third talks to another address, so it stays at 1.
        // Reordering the rows changes these numbers.
        int posts;
    } rows[] = {
        {"no terminal to ask means no", {u"--server"_s, server.base(), u"reset-login"_s}, 1, 0},
        {"--yes", {u"--server"_s, server.base(), u"reset-login"_s, u"--yes"_s}, 0, 1},
        {"nobody there", {u"--server"_s, u"http://127.0.0.1:1"_s, u"reset-login"_s, u"--yes"_s}, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Standard input is not a terminal.
        const test::CliRun run = test::CliRunner().timeout(30000).run(row.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        int posts = 0;
        for (const QJsonObject &entry : server.journal())
            posts += entry.value(u"kind"_s).toString() == u"v6"_s;
        EXPECT_EQ(posts, row.posts);
    }
    // Written by the second row; the failed third run must not have removed it.
    EXPECT_TRUE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
}

namespace {

// corvane-cli's own configuration and data folders, apart from every other
// test's, and the account store that reads what it stored there.
struct CliHome
{
    // Deleted with the object, so each CliHome starts with no account and no key.
    QTemporaryDir dir;
    QString config() const { return dir.filePath(u"config"_s); }
    QString data() const { return dir.filePath(u"data"_s); }
    // Has to match the place corvane-cli derives from XDG_CONFIG_HOME, or the tests would look at
    // a file it does not write.
    QString settingsPath() const { return config() + u"/MirevaCorvane/User.ini"_s; }
    QString keyFile() const { return data() + u"/MirevaCorvane/seal.key"_s; }
    test::CliRunner runner() const
    {
        return test::CliRunner().timeout(60000).set(u"XDG_CONFIG_HOME"_s, config()).set(u"XDG_DATA_HOME"_s, data());
    }
    AccountStore store() const
    {
        AccountStore::Options options;
        options.settingsPath = settingsPath();
        // Reads the key from the key file alone, so a successful read also proves that the key is
        // there.
        options.keys.useKeychain = false;
        options.keys.keyFilePath = keyFile();
        return AccountStore(options);
    }
    // The value as written in the file, still sealed; its prefix tells where the key was put.
    QString storedP() const { return QSettings(settingsPath(), QSettings::IniFormat).value(u"p"_s).toString(); }
};

} // namespace

// With a display but no session bus (ssh -X, sudo) the secret store is not
// asked at all: asking would start a bus (dbus-launch) that outlives the
// program, and wait for a store there. The key goes to the key file at once.
TEST(TerminalResetLogin, WithoutASessionBusTheKeyGoesToTheKeyFile)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    QTemporaryDir tools;
    const QString asked = tools.filePath(u"dbus-launch-asked"_s);
    {
        // A dbus-launch that only notes that it was asked to start a bus.
        QFile launcher(tools.filePath(u"dbus-launch"_s));
        ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
        // Leaves a trace in the marker file and then fails, so no bus is started even if it is
        // called.
        launcher.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(asked) + "'\nexit 1\n");
        launcher.close();
        ASSERT_TRUE(launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    struct Row
    {
        const char *name;
        QString busAddress; // empty: none
    } rows[] = {
        {"no session bus", {}},
        {"a session bus nobody answers", u"unix:path="_s + tools.filePath(u"no-bus"_s)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A trace left by one row must not count against the next.
        QFile::remove(asked);
        CliHome home;
        // The tools folder comes first in PATH, so its dbus-launch is found before a real one,
        // while the rest of PATH stays usable.
        test::CliRunner runner = home.runner()
                                     .set(u"DISPLAY"_s, u":93"_s)
                                     .set(u"PATH"_s, tools.path() + u':' + qEnvironmentVariable("PATH"));
        // The variable is removed because the child could otherwise inherit the bus of the session
        // the tests run in. The other row names a socket path in the tools folder that nothing
        // creates.
        if (row.busAddress.isEmpty())
            runner.unset(u"DBUS_SESSION_BUS_ADDRESS"_s);
        else
            runner.set(u"DBUS_SESSION_BUS_ADDRESS"_s, row.busAddress);
        const test::CliRun run = runner.run({u"--server"_s, server.base(), u"reset-login"_s, u"--yes"_s});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(home.storedP().startsWith(u"@file:"_s)) << home.storedP().toStdString();
        EXPECT_TRUE(QFileInfo::exists(home.keyFile()));
        EXPECT_FALSE(QFileInfo::exists(asked)) << "a session bus was asked for";
    }
}

// The stored password cannot be unsealed (its key file deleted): the reset
// still sends what is stored, gets a new pair and stores it.
TEST(TerminalResetLogin, WorksWhenTheStoredPasswordCannotBeUnsealed)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    CliHome home;
    const QStringList reset{u"--server"_s, server.base(), u"reset-login"_s, u"--yes"_s};
    ASSERT_EQ(home.runner().run(reset).exitCode, 0);
    QByteArray login;
    QByteArray password;
    QString error;
    // The first login has to be read while the key file still exists; it is needed for both
    // comparisons after the second run.
    ASSERT_EQ(home.store().ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
    ASSERT_TRUE(QFile::remove(home.keyFile()));

    const test::CliRun run = home.runner().run(reset);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"Не удалось расшифровать"_s)) << run.err.toStdString();
    // Checks the login and that a password field follows, but not that field's content, as the
    // stored password can no longer be unsealed.
    EXPECT_TRUE(server.journal().last().value(u"line"_s).toString().startsWith(u"i=%1;p="_s.arg(QString::fromLatin1(login))));
    QByteArray newLogin;
    QByteArray newPassword;
    // Succeeds only if the second run made a new key file, because this store looks nowhere else
    // for the key.
    ASSERT_EQ(home.store().ReadCredentials(newLogin, newPassword, error), AccountStore::ReadResult::Read)
        << error.toStdString();
    EXPECT_NE(newLogin, login);
    EXPECT_FALSE(newPassword.isEmpty());
}
