// The updates from the server and the feedback message end to end: the
// window offscreen and corvane-cli against the detector simulator and the
// reference update server on loopback.
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "app/Startup.h"
#include "common/AppTexts.h"
#include "device/DeviceLink.h"
#include "device/TFormInfo.h"
#include "update/AccountStore.h"

#include <QAction>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProbeBox = u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s;
const QString kProbeStatus = u"Не удалось подключиться. Возможно отсутствует связь с сервером"_s;
const QString kBadImageBox = u"Получены ошибочные данные с сервера.\nПроверьте информацию о приборе."_s;
const QString kServerDataBox = u"Ошибка при получении данных с сервера."_s;

// An image the simulator takes for a new version: its tag, then filler.
QByteArray taggedImage(const QByteArray &tag, qsizetype size)
{
    QByteArray image = tag + '\n';
    image.reserve(size);
    for (qsizetype i = image.size(); i < size; ++i)
        image.append(char((i * 31 + 7) & 0xFF));
    return image.left(size);
}

// The window offscreen against the detector simulator and the reference
// server; the watch is driven by hand.
class ServerUpdateWindow : public ::testing::Test
{
public:
    void start(const QStringList &simArgs = {}, const QStringList &serverFaults = {}, bool identify = true)
    {
        QFile::remove(AccountStore::defaultSettingsPath());
        server = std::make_unique<SimulatedServer>(serverFaults);
        ASSERT_TRUE(server->ready());
        sim = std::make_unique<SimulatedDetector>(simArgs);
        ASSERT_TRUE(sim->ready());
        dialogs = std::make_shared<RecordingDialogs>();
        StartupOptions options;
        options.startupPauseMs = 0;
        options.dialogs = dialogs;
        options.port = sim->link();
        options.serverBase = server->base();
        windows = std::make_unique<UpdaterWindows>(options);
        form().show();
        form().timer()->stop();
        if (identify) {
            form().TimerTimer();
            ASSERT_EQ(form().statusText(), u"Устройство подключено"_s);
            ASSERT_EQ(sim->waitForInfoRequests(1), 1);
        }
    }
    TMainForm &form() { return windows->mainForm(); }
    QPushButton *button(const char *name) { return form().findChild<QPushButton *>(QString::fromLatin1(name)); }
    void clickDatabase() { button("bbtnLoadBaseFromInet")->click(); }
    void clickFirmware() { button("bbtnLoadFirmwareFromInet")->click(); }
    QString shown(const char *label)
    {
        return windows->formInfo().findChild<QLabel *>(QString::fromLatin1(label))->text();
    }
    QStringList requestKinds() const
    {
        QStringList kinds;
        for (const QJsonObject &entry : server->journal())
            kinds.append(entry.value(u"kind"_s).toString());
        return kinds;
    }
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &box : dialogs->boxes)
            texts.append(box.text);
        return texts;
    }

    std::unique_ptr<SimulatedServer> server;
    std::unique_ptr<SimulatedDetector> sim;
    std::shared_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<UpdaterWindows> windows;
};

struct CliRun
{
    int exitCode;
    QString out;
    QString err;
};

// corvane-cli with its own configuration folders, so that no account or
// setting of the user running the tests is read or written.
class Cli
{
public:
    CliRun run(const QStringList &args) const
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"HOME"_s, m_home.path());
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        env.remove(u"CORVANE_PORT"_s);
        env.remove(u"CORVANE_SERVER"_s);
        cli.setProcessEnvironment(env);
        cli.start(binPath("corvane-cli"), args);
        cli.waitForFinished(120000);
        return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                QString::fromLocal8Bit(cli.readAllStandardOutput()),
                QString::fromLocal8Bit(cli.readAllStandardError())};
    }
    QString file(const QString &name, const QByteArray &content) const
    {
        const QString path = m_home.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

private:
    QTemporaryDir m_home;
};

} // namespace

TEST(FeedbackFromTheTerminal, EntriesAreCheckedBeforeAnythingIsSent)
{
    const Cli cli;
    const QString missing = u"/nonexistent/corvane-detector"_s;
    const QString longMessage = cli.file(u"long.txt"_s, QByteArray(3001, 'a'));
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        QString err; // part of standard error
    };
    const Row rows[] = {
        {"no name", {u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s}, 2, u"--name"_s},
        {"no message", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s}, 2, u"--message"_s},
        {"two messages",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s, u"--message-file"_s, longMessage},
         2, u"--message"_s},
        {"letters in the phone", {u"--name"_s, u"a"_s, u"--phone"_s, u"+7 900"_s, u"--message"_s, u"0123456789"_s}, 2,
         u"digits"_s},
        {"phone too long",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"12345678901234567"_s, u"--message"_s, u"0123456789"_s}, 2, u"16"_s},
        {"name too long", {u"--name"_s, QString(65, u'n'), u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s}, 2,
         u"64"_s},
        {"message too long", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message-file"_s, longMessage}, 2,
         u"3000"_s},
        {"unreadable message file",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message-file"_s, u"/nonexistent/message.txt"_s}, 2,
         u"/nonexistent/message.txt"_s},
        {"no contact", {u"--name"_s, u"a"_s, u"--email"_s, u" a@b.c "_s, u"--message"_s, u"0123456789"_s}, 2,
         u"Внимание: Вы не ввели ни номера телефона, ни адреса электронной почты"_s},
        {"e-mail short once $ is gone", {u"--name"_s, u"a"_s, u"--email"_s, u"a@b.$c"_s, u"--message"_s, u"0123456789"_s},
         2, u"Внимание: Вы не ввели ни номера"_s},
        {"9 characters", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"012345678"_s}, 2,
         u"Внимание: Вы не написали ничего в сообщении."_s},
        // Accepted entries without a detector: no server address, so the
        // send ends at the probe with the connection failure box.
        {"no detector identified", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"01234567\n9"_s}, 1,
         u"Ошибка: "_s + kProbeBox},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = cli.run(QStringList{u"--port"_s, missing, u"feedback"_s} + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(u"Сообщение успешно отправлено"_s));
    }
}

TEST_F(ServerUpdateWindow, DatabaseAndFirmwareBroughtUpToDate)
{
    start({u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s});
    server->setContent(u"default"_s, "database", "1632026", taggedImage("CORVANE-DB 16.3.26", 40000));
    server->setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 30000));

    struct Step
    {
        const char *name;
        void (ServerUpdateWindow::*click)();
        char kind;
        int packets;
        const char *label;
        QString version;
        QString doneStatus;
        QString currentBox;
    };
    const Step steps[] = {
        {"database", &ServerUpdateWindow::clickDatabase, 'G', 667, "lDatabaseVersionValue", u"16.3.2026"_s,
         u"Файл с базой данных успешно загружен"_s, u"В устройстве загружена актуальная версия базы данных."_s},
        {"firmware", &ServerUpdateWindow::clickFirmware, 'P', 500, "lFirmwareVersionValue", u"01.07"_s,
         u"Файл прошивки успешно загружен"_s, u"В устройстве загружена актуальная версия прошивки."_s},
    };
    int transfers = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        dialogs->boxes.clear();
        const int infoBefore = sim->infoRequests();
        (this->*step.click)();
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        const QList<QJsonObject> done = sim->waitForTransfers(++transfers);
        ASSERT_EQ(done.size(), transfers);
        const QJsonObject transfer = done.last();
        EXPECT_EQ(transfer.value(u"transfer"_s).toString(), QString(QLatin1Char(step.kind)));
        EXPECT_EQ(transfer.value(u"packets"_s).toInt(), step.packets);
        EXPECT_TRUE(transfer.value(u"closed"_s).toBool());
        EXPECT_TRUE(transfer.value(u"length_ok"_s).toBool());
        // The identification afterwards shows what the detector now holds.
        EXPECT_EQ(sim->waitForInfoRequests(infoBefore + 1), infoBefore + 1);
        EXPECT_EQ(shown(step.label), step.version);
        EXPECT_EQ(form().statusText(), step.doneStatus);
        EXPECT_TRUE(idle());

        // Asked again, the server's version is the detector's.
        (this->*step.click)();
        ASSERT_EQ(dialogs->boxes.size(), 1);
        EXPECT_EQ(dialogs->boxes[0].text, step.currentBox);
        EXPECT_EQ(dialogs->boxes[0].caption, u"Внимание"_s);
        EXPECT_EQ(sim->journalOf("transfer").size(), transfers) << "nothing sent the second time";
        EXPECT_TRUE(idle());
    }
    // The first exchange asked for an account; every later one sent it.
    const QStringList kinds = requestKinds();
    EXPECT_EQ(kinds.count(u"v5"_s), 1) << kinds.join(u' ').toStdString();
    const QList<QJsonObject> journal = server->journal();
    for (const QJsonObject &entry : journal) {
        const QString line = entry.value(u"line"_s).toString();
        if (entry.value(u"kind"_s).toString() == u"v2"_s) {
            EXPECT_FALSE(line.contains(u"plata"_s)) << line.toStdString();
        }
    }
}
