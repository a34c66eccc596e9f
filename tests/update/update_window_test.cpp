// The account reset as a person meets it: the window's menu and corvane-cli,
// against the detector simulator and the reference update server.
#include "CliRunner.h"
#include "RecordingDialogs.h"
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
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingDialogs;
using corvane::test::SimulatedDetector;
using corvane::test::SimulatedServer;

namespace {

const QString kQuestion = u"Внимание: Вы уверены, что хотите получить новые логин и пароль?"_s;

class UpdateWindow : public ::testing::Test, public corvane::test::WindowWithPeers
{
protected:
    void start(const QStringList &serverFaults = {}, bool identify = true)
    {
        WindowWithPeers::start({}, serverFaults, identify);
    }
    bool idle()
    {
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
    EXPECT_EQ(requestKinds(), (QStringList{u"probe"_s, u"v6"_s}));
    EXPECT_EQ(server->journal().last().value(u"line"_s).toString(), u"i=;p=;v=6"_s);
    EXPECT_TRUE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(AccountStore::defaultSettingsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(idle());

    // The second reset sends the pair the first one stored.
    AccountStore store;
    QByteArray login;
    QByteArray password;
    QString error;
    ASSERT_EQ(store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    EXPECT_EQ(server->journal().last().value(u"line"_s).toString(),
              u"i=%1;p=%2;v=6"_s.arg(QString::fromLatin1(login), QString::fromLatin1(password)));
}

TEST_F(UpdateWindow, NoEscOrBusyChangesNothing)
{
    start();
    dialogs->yesNoAnswer = false; // No, Esc and the title bar's close all answer "not Yes"
    form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    EXPECT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(requestKinds().isEmpty());
    EXPECT_EQ(form().statusText(), u"Устройство подключено"_s);
    EXPECT_FALSE(QFileInfo::exists(AccountStore::defaultSettingsPath()));

    // While another operation runs the command does nothing at all.
    dialogs->yesNoAnswer = true;
    {
        const OperationGuard running(form().link());
        form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    }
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
    EXPECT_FALSE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
    EXPECT_TRUE(idle());
    // No identification follows the failed operation.
    form().TimerTimer();
    EXPECT_EQ(sim->infoRequests(), 1);
}

TEST_F(UpdateWindow, EmptyAddressGivesTheConnectionFailure)
{
    start({}, false);
    ASSERT_TRUE(form().link().updateUrl().isEmpty());
    dialogs->yesNoAnswer = true;
    form().mmResetLoginClick();
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s);
    EXPECT_EQ(dialogs->boxes[0].caption, u"Ошибка"_s);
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
    EXPECT_TRUE(QFileInfo::exists(AccountStore::defaultSettingsPath()));
}
