// The updates from the server and the feedback message end to end: the
// window offscreen and corvane-cli against the detector simulator and the
// reference update server on loopback.
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "app/Startup.h"
#include "common/AppTexts.h"
#include "device/DeviceLink.h"
#include "device/TFormInfo.h"
#include "update/AccountStore.h"

#include <QAction>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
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

// The window offscreen against the detector simulator and the reference
// server; the watch is driven by hand.
class WindowRig : public WindowWithPeers
{
public:
    QPushButton *button(const char *name) { return form().findChild<QPushButton *>(QString::fromLatin1(name)); }
    void clickDatabase() { button("bbtnLoadBaseFromInet")->click(); }
    void clickFirmware() { button("bbtnLoadFirmwareFromInet")->click(); }
    QString shown(const char *label)
    {
        return windows->formInfo().findChild<QLabel *>(QString::fromLatin1(label))->text();
    }
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
    }
};

class ServerUpdateWindow : public ::testing::Test, public WindowRig
{
};

using Cli = IsolatedCli;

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
        void (WindowRig::*click)();
        char kind;
        int packets;
        const char *label;
        QString version;
        QString doneStatus;
        QString currentBox;
    };
    const Step steps[] = {
        {"database", &WindowRig::clickDatabase, 'G', 667, "lDatabaseVersionValue", u"16.3.2026"_s,
         u"Файл с базой данных успешно загружен"_s, u"В устройстве загружена актуальная версия базы данных."_s},
        {"firmware", &WindowRig::clickFirmware, 'P', 500, "lFirmwareVersionValue", u"01.07"_s,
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
        EXPECT_GT(sim->waitForInfoRequests(infoBefore + 1), infoBefore);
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

TEST(ServerUpdateFailures, EndToEnd)
{
    struct Row
    {
        const char *name;
        QStringList simArgs;
        QStringList faults;
        bool firmware;
        QByteArray serverVersion;
        qsizetype imageSize;
        std::function<void(SimulatedDetector &)> beforeClick;
        QString box;        // the first box's text (empty: none)
        QString status;     // the status line after the update (empty: not checked)
        int packets;        // -1: nothing may reach the detector
        qint64 length = -1; // the closing packet's length, when checked
        // The image's first line: the version the detector reports once it has it.
        QByteArray tag = "junk";
    };
    const QString dbDone = u"Файл с базой данных успешно загружен"_s;
    // A detector gone at the end: the identification that follows the update
    // puts its own failure over the update's status.
    const QString kIdentificationFailed = u"Сбой в подключении к устройству"_s;
    const Row rows[] = {
        {"probe fails", {}, {u"status=503@probe"_s}, false, "16012026", 20000, {}, kProbeBox, kProbeStatus, -1},
        {"error answer", {}, {u"error@v0"_s}, false, "16012026", 20000, {}, kServerDataBox,
         u"Ошибка при получении данных с сервера"_s, -1},
        {"current", {}, {}, false, "15122015", 20000, {}, u"В устройстве загружена актуальная версия базы данных."_s,
         u"Загружена актуальная версия базы данных"_s, -1},
        {"5122015 against 15122015 is downloaded", {u"--db"_s, u"5.12.15"_s}, {}, false, "15122015", 20000, {}, {},
         dbDone, 334, 20000, "CORVANE-DB 15.12.15"},
        {"firmware item 1 not five characters", {}, {}, true, "1.5", 20000, {}, kServerDataBox,
         u"Ошибка при получении данных с сервера"_s, -1},
        {"16383 bytes refused", {}, {}, false, "16012026", 16383, {}, kBadImageBox,
         u"Получены ошибочные данные с сервера"_s, -1},
        {"16384 bytes sent as 274 packets", {}, {}, false, "1612026", 16384, {}, {}, dbDone, 274, 16384,
         "CORVANE-DB 16.1.26"},
        // Written, but the detector keeps its version: not called a success.
        {"a detector that keeps its version", {}, {}, false, "1612026", 16384, {},
         u"Прибор не подтвердил запись базы данных.\nПроверьте подключение, сверьте версию базы в "
         u"«О программе → Информация о приборе» и повторите загрузку."_s,
         u"Прибор не подтвердил запись базы данных"_s, 274, 16384},
        {"past the cap", {}, {}, false, "16012026", 3932101, {}, kBadImageBox, u"Получены ошибочные данные с сервера"_s,
         -1},
        {"port cannot be re-opened", {}, {}, false, "16012026", 20000, [](SimulatedDetector &d) { d.unplug(); },
         u"Невозможно подключиться к COM порту."_s, kIdentificationFailed, -1},
        // Large enough that the pty cannot take it all before the detector goes.
        {"unplugged during the transfer", {u"--unplug-after-packets"_s, u"100"_s}, {}, false, "16012026", 600000, {},
         u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s,
         kIdentificationFailed, 100},
        {"error status during the download", {}, {u"status=500@v1"_s}, false, "16012026", 20000, {},
         u"HTTP/1.1 500 Internal Server Error"_s, {}, -1},
        {"connection cut during the download", {}, {u"drop@v1"_s}, false, "16012026", 200000, {}, u"*"_s, {}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig w;
        w.start(row.simArgs, row.faults);
        if (::testing::Test::HasFatalFailure())
            return;
        w.server->setContent(u"default"_s, row.firmware ? "firmware" : "database", row.serverVersion,
                             taggedImage(row.tag, row.imageSize));
        if (row.beforeClick)
            row.beforeClick(*w.sim);

        if (row.firmware) {
            w.clickFirmware();
        } else {
            w.clickDatabase();
        }

        if (row.box.isEmpty()) {
            EXPECT_TRUE(w.dialogs->boxes.isEmpty()) << w.boxTexts().join(u" | "_s).toStdString();
        } else {
            ASSERT_FALSE(w.dialogs->boxes.isEmpty());
            if (row.box != u"*"_s) {
                EXPECT_EQ(w.dialogs->boxes.first().text, row.box);
            }
        }
        if (!row.status.isEmpty()) {
            EXPECT_EQ(w.form().statusText(), row.status);
        }
        if (row.packets < 0) {
            EXPECT_TRUE(w.sim->journalOf("transfer").isEmpty()) << "nothing sent";
        } else {
            const QList<QJsonObject> transfers = w.sim->waitForTransfers(1);
            ASSERT_EQ(transfers.size(), 1);
            EXPECT_EQ(transfers[0].value(u"packets"_s).toInt(), row.packets);
            if (row.length >= 0) {
                EXPECT_EQ(transfers[0].value(u"length"_s).toInteger(), row.length);
            }
        }
        // Whatever happened, the window is usable afterwards.
        EXPECT_TRUE(w.idle());
        EXPECT_FALSE(w.form().link().operationRunning());
    }
}

namespace {

struct FeedbackEntries
{
    QString name, phone, email, message;
};

void fillAndSend(QWidget &formSend, const FeedbackEntries &entries)
{
    formSend.findChild<QLineEdit *>(u"leUserName"_s)->setText(entries.name);
    formSend.findChild<QLineEdit *>(u"lePhone"_s)->setText(entries.phone);
    formSend.findChild<QLineEdit *>(u"leEmail"_s)->setText(entries.email);
    formSend.findChild<QTextEdit *>(u"reMessage"_s)->setPlainText(entries.message);
    formSend.findChild<QPushButton *>(u"bbSendMess"_s)->click();
}

} // namespace

TEST_F(ServerUpdateWindow, FeedbackReachesTheServerAsTyped)
{
    start();
    form().findChild<QAction *>(u"mmSend"_s)->trigger();
    ASSERT_TRUE(windows->formSend().isVisible());
    fillAndSend(windows->formSend(), {u"  Ivan  "_s, u" 79001234567 "_s, u"  iv$an@ex%ample.ru "_s,
                                      u"  a=b;c\nline two  "_s});
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"Ваше сообщение успешно отправлено"_s);
    EXPECT_EQ(dialogs->boxes[0].caption, u"Инфо"_s);
    EXPECT_EQ(form().statusText(), u"Сообщение успешно отправлено"_s);
    const QList<QJsonObject> journal = server->waitForJournal(3);
    ASSERT_EQ(requestKinds(), (QStringList{u"probe"_s, u"v5"_s, u"v4"_s}));
    const QString line = journal.last().value(u"line"_s).toString();
    EXPECT_TRUE(line.endsWith(u";v=4;form_nam=Ivan;form_tel=79001234567;form_ema=ivan@example.ru;"
                              u"form_tex=  a=b;c\r\nline two  "_s))
        << line.toStdString();
    // The window keeps its entries.
    EXPECT_EQ(windows->formSend().findChild<QLineEdit *>(u"leUserName"_s)->text(), u"  Ivan  "_s);
}

TEST(FeedbackWindow, FailuresAndTheGuard)
{
    struct Row
    {
        const char *name;
        QStringList faults;
        bool identify;
        QString box;
        QString status; // after the send
    };
    const Row rows[] = {
        {"error answer", {u"error@v4"_s}, true, kServerDataBox, u"Ошибка при получении данных с сервера"_s},
        {"no detector identified: the box only", {}, false, kProbeBox, u"Устройство не подключено"_s},
        {"probe fails: the box only", {u"status=500@probe"_s}, true, kProbeBox, u"Устройство подключено"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig w;
        w.start({}, row.faults, row.identify);
        if (::testing::Test::HasFatalFailure())
            return;
        fillAndSend(w.windows->formSend(), {u"a"_s, u"1"_s, {}, u"0123456789"_s});
        ASSERT_EQ(w.dialogs->boxes.size(), 1) << w.boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(w.dialogs->boxes[0].text, row.box);
        EXPECT_EQ(w.form().statusText(), row.status);
        EXPECT_TRUE(w.idle());
    }
}

TEST_F(ServerUpdateWindow, NothingElseStartsWhileAnUpdateRuns)
{
    // The download is slow, so the clicks below land in the middle of it.
    start({}, {u"slow=1500@v1"_s});
    server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
    int clicks = 0;
    bool busyShown = false;
    QTimer during;
    during.setInterval(100);
    QObject::connect(&during, &QTimer::timeout, [&] {
        ++clicks;
        busyShown = busyShown || !form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
        fillAndSend(windows->formSend(), {u"a"_s, u"1"_s, {}, u"0123456789"_s});
        clickDatabase();
        clickFirmware();
        form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    });
    during.start();
    clickDatabase();
    during.stop();

    EXPECT_GT(clicks, 0);
    EXPECT_TRUE(busyShown) << "the bar is shown during the download";
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
    EXPECT_TRUE(dialogs->questions.isEmpty());
    EXPECT_EQ(requestKinds(), (QStringList{u"probe"_s, u"v5"_s, u"v0"_s, u"v1"_s}));
    EXPECT_EQ(sim->waitForTransfers(1).size(), 1);
    EXPECT_TRUE(idle());
}

// Whichever operation runs, no other starts meanwhile: not from a content
// button, the account reset or the feedback window. Each row holds one
// operation up (a slow detector or a slow answer) while every other command
// is tried; only the running one reaches the detector and the server.
TEST(OperationGuard, EveryOperationKeepsTheOthersOut)
{
    // The WAV files are looked for in Sounds under the working folder.
    QTemporaryDir work;
    const QString previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir(work.path()).mkpath(u"Sounds"_s));
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    const QString catalogue = work.filePath(u"Sounds.ini"_s);
    writeFile(catalogue, "[sound1]\r\nname=Камера\r\n");
    QByteArray wav("RIFF....WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data....", 44);
    wav.append(QByteArray(60000, '\x80'));
    writeFile(work.filePath(u"Sounds/Камера.wav"_s), wav);
    const QString databaseFile = work.filePath(u"db.bin"_s);
    writeFile(databaseFile, taggedImage("CORVANE-DB 2.2.26", 60000));

    const auto click = [](const char *name) {
        return [name](WindowRig &w) { w.button(name)->click(); };
    };
    struct Row
    {
        const char *name;
        QStringList simArgs;
        QStringList faults;
        std::function<void(WindowRig &)> run;
        QStringList requests; // what the server was asked, in order
        int transfers;        // what reached the detector
    };
    const Row rows[] = {
        {"a database file", {u"--rate"_s, u"60000"_s}, {}, click("bbtnLoadBaseGPS"), {}, 1},
        {"voice prompts",
         {u"--rate"_s, u"60000"_s},
         {},
         [](WindowRig &w) {
             QTimer::singleShot(0, &w.form(), [&w] {
                 auto *list = w.windows->formSelectSound().findChild<QListWidget *>(u"chlboxSounds"_s);
                 list->item(0)->setCheckState(Qt::Checked);
                 w.windows->formSelectSound().findChild<QPushButton *>(u"bbtnSelectSound"_s)->click();
             });
             w.button("bbtnLoadSound")->click();
         },
         {},
         1},
        {"an update from the server", {}, {u"slow=1500@v1"_s}, click("bbtnLoadBaseFromInet"),
         {u"probe"_s, u"v5"_s, u"v0"_s, u"v1"_s}, 1},
        {"the account reset", {}, {u"slow=1500@v6"_s},
         [](WindowRig &w) { w.form().findChild<QAction *>(u"mmResetLogin"_s)->trigger(); }, {u"probe"_s, u"v6"_s}, 0},
        {"a feedback message", {}, {u"slow=1500@v4"_s},
         [](WindowRig &w) { fillAndSend(w.windows->formSend(), {u"a"_s, u"1"_s, {}, u"0123456789"_s}); },
         {u"probe"_s, u"v5"_s, u"v4"_s}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig w;
        WindowPeers peers;
        peers.simArgs = row.simArgs;
        peers.serverFaults = row.faults;
        peers.soundCatalogue = catalogue;
        w.start(peers);
        if (::testing::Test::HasFatalFailure())
            return;
        w.server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
        w.dialogs->nextFile = databaseFile;
        w.dialogs->yesNoAnswer = true;

        // Every other command, tried again and again while the row's runs.
        int tries = 0;
        QTimer others;
        others.setInterval(50);
        QObject::connect(&others, &QTimer::timeout, [&] {
            if (!w.form().isBusy() || w.form().link().watchIdentifying())
                return;
            ++tries;
            for (const char *name : {"bbtnLoadSound", "bbtnLoadBaseFromInet", "bbtnLoadFirmwareFromInet",
                                     "bbtnLoadBaseGPS", "bbtnLoadFirmware"})
                w.button(name)->click();
            w.form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
            fillAndSend(w.windows->formSend(), {u"b"_s, u"2"_s, {}, u"9876543210"_s});
        });
        others.start();
        const int filesAskedBefore = w.dialogs->fileDialogs;
        const qsizetype questionsBefore = w.dialogs->questions.size();
        row.run(w);
        others.stop();

        EXPECT_GT(tries, 0) << "the operation was held up long enough to try";
        EXPECT_EQ(w.requestKinds(), row.requests);
        EXPECT_EQ(w.sim->waitForTransfers(row.transfers).size(), row.transfers);
        EXPECT_LE(w.dialogs->fileDialogs - filesAskedBefore, 1) << "the row's own file dialog only";
        EXPECT_LE(w.dialogs->questions.size() - questionsBefore, 1) << "the row's own question only";
        EXPECT_TRUE(w.idle());
    }
}

TEST_F(ServerUpdateWindow, DetectorSwappedDuringTheDownloadIsNotWritten)
{
    // The database for the detector that was there when the update began
    // (model 3) must not go into the one plugged in on the same port while
    // it downloaded: another model, the same model with another serial
    // number, or a device that does not answer.
    struct Case
    {
        const char *what;
        QStringList newcomer;
    };
    const Case cases[] = {
        {"another model", {u"--model"_s, u"7"_s}},
        {"another serial number", {u"--serial"_s, u"00000000000000000000beef"_s}},
        {"silent", {u"--no-answer"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({}, {u"slow=1500@v1"_s});
        server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
        std::unique_ptr<SimulatedDetector> newcomer;
        QTimer during;
        during.setInterval(20);
        QObject::connect(&during, &QTimer::timeout, [&] {
            // Once the version check is answered, the download (slow) is
            // under way: unplugged, another one in.
            if (newcomer || !requestKinds().contains(u"v0"_s))
                return;
            during.stop();
            ASSERT_TRUE(sim->unplug());
            newcomer = std::make_unique<SimulatedDetector>(c.newcomer, sim->link());
            ASSERT_TRUE(newcomer->ready());
        });
        during.start();
        clickDatabase();
        during.stop();

        ASSERT_TRUE(newcomer) << "swapped during the download; " << boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(boxTexts(), QStringList{DeviceWrite::detectorChangedText()});
        EXPECT_EQ(dialogs->boxes.value(0).caption, u"Ошибка"_s);
        EXPECT_EQ(form().statusText(), DeviceWrite::detectorChangedStatus());
        EXPECT_GE(newcomer->infoRequests(), 1) << "asked who it is";
        EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty()) << "nothing written into it";
        EXPECT_TRUE(sim->journalOf("transfer").isEmpty());
        EXPECT_TRUE(idle());
    }
}

TEST(UpdatesFromTheTerminal, UpdateThenCurrentThenFeedback)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    server.setContent(u"default"_s, "database", "1632026", taggedImage("CORVANE-DB 16.3.26", 50000));
    server.setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 40000));
    const Cli cli;
    const QStringList common{u"--port"_s, sim.link(), u"--server"_s, server.base()};
    const QStringList message{u"--name"_s, u" Ivan "_s, u"--email"_s, u"ivan@example.ru"_s, u"--message"_s,
                              u"a=b;c\nd e f g h"_s};
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        QString out; // part of standard output
        QString err; // part of standard error
    };
    const Row rows[] = {
        {"database", {u"update-db"_s}, 0, u"Файл с базой данных успешно загружен\nВерсия прошивки: 01.05\nВерсия базы "
                                          u"данных: 16.3.2026"_s, u"progress 100%"_s},
        {"database again", {u"update-db"_s}, 0, u"Загружена актуальная версия базы данных"_s,
         u"Внимание: В устройстве загружена актуальная версия базы данных."_s},
        {"firmware", {u"update-fw"_s}, 0, u"Файл прошивки успешно загружен\nВерсия прошивки: 01.07"_s, {}},
        {"firmware again", {u"update-fw"_s}, 0, u"Загружена актуальная версия прошивки"_s, {}},
        {"feedback", QStringList{u"feedback"_s} + message, 0, u"Сообщение успешно отправлено"_s,
         u"Инфо: Ваше сообщение успешно отправлено"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = cli.run(common + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(row.out)) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
    }
    const QList<QJsonObject> transfers = sim.waitForTransfers(2);
    ASSERT_EQ(transfers.size(), 2);
    EXPECT_EQ(transfers[0].value(u"transfer"_s).toString(), u"G"_s);
    EXPECT_EQ(transfers[1].value(u"transfer"_s).toString(), u"P"_s);
    const QString line = server.journal().last().value(u"line"_s).toString();
    EXPECT_TRUE(line.endsWith(u"v=4;form_nam=Ivan;form_tel=;form_ema=ivan@example.ru;form_tex=a=b;c\r\nd e f g h"_s))
        << line.toStdString();

    // An answer naming an error is not a message delivered.
    SimulatedServer refusing({u"error@v4"_s});
    ASSERT_TRUE(refusing.ready());
    const CliRun refused = cli.run(QStringList{u"--port"_s, sim.link(), u"--server"_s, refusing.base(), u"feedback"_s}
                                   + message);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(kServerDataBox)) << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains(u"Сообщение успешно отправлено"_s));
}

// A detector that takes both images but keeps its versions: update names
// each write as not confirmed, and fails; the detector that reports what it
// was sent after restarting with its firmware is confirmed.
TEST(UpdatesFromTheTerminal, WhatTheDetectorDoesNotReportIsNotCalledUpdated)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "1632026", taggedImage("CORVANE-DB 16.3.26", 50000));
    server.setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 40000));
    const Cli cli;

    SimulatedDetector keeping({u"--keep-version"_s});
    ASSERT_TRUE(keeping.ready());
    const CliRun kept = cli.run({u"--port"_s, keeping.link(), u"--server"_s, server.base(), u"update"_s});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_TRUE(kept.out.contains(u"База данных: записана, но прибор не подтвердил её\n"
                                  u"Прошивка: записана, но прибор не подтвердил её\n"_s))
        << kept.out.toStdString();
    EXPECT_TRUE(kept.err.contains(u"Ошибка: Прибор не подтвердил запись базы данных."_s)) << kept.err.toStdString();
    EXPECT_TRUE(kept.err.contains(u"Ошибка: Прибор не подтвердил запись прошивки."_s)) << kept.err.toStdString();
    EXPECT_FALSE(kept.out.contains(u"успешно"_s));
    EXPECT_EQ(keeping.waitForTransfers(2).size(), 2) << "both images went in";

    SimulatedDetector restarting({u"--restart-after-firmware"_s, u"1"_s});
    ASSERT_TRUE(restarting.ready());
    const CliRun restarted = cli.run({u"--port"_s, restarting.link(), u"--server"_s, server.base(), u"update-fw"_s});
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err.toStdString();
    EXPECT_TRUE(restarted.out.contains(u"Ожидание перезапуска прибора…\nФайл прошивки успешно загружен\n"
                                       u"Версия прошивки: 01.07"_s))
        << restarted.out.toStdString();
}
