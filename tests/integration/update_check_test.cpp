// The check for newer versions on the server, writing nothing: the window's
// check on connect and corvane-cli check / update, against the detector
// simulator and the reference update server on loopback.
#include "CliRunner.h"
#include "ShownText.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "common/Settings.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

const QString kConnected = u"Устройство подключено"_s;
// The detector as the simulator plays it in these tests.
const QStringList kDetector{u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s};

// What the server offers against the detector above.
enum class Offer { Newer, DatabaseNewer, Current, Older, Junk };

// Any version texts, also older ones and junk, with images tagged as they
// say (junk tags are ignored by the simulator).
void offer(SimulatedServer &server, const QByteArray &database, const QByteArray &firmware)
{
    server.setContent(u"default"_s, "database", database, taggedImage("CORVANE-DB " + database, 40000));
    server.setContent(u"default"_s, "firmware", firmware, taggedImage("CORVANE-FW " + firmware, 30000));
}

void offer(SimulatedServer &server, Offer what)
{
    if (what == Offer::Older)
        return offer(server, "01012010", "01.04");
    if (what == Offer::Junk)
        return offer(server, "00122016", "error");
    const bool newDatabase = what != Offer::Current;
    const bool newFirmware = what == Offer::Newer;
    server.setContent(u"default"_s, "database", newDatabase ? "16122026" : "15122015",
                      taggedImage("CORVANE-DB 16.12.26", 40000));
    server.setContent(u"default"_s, "firmware", newFirmware ? "01.07" : "01.05",
                      taggedImage("CORVANE-FW 01.07", 30000));
}

// The setting updates/checkOnConnect for the window in this process; the
// test programs start with it off.
class CheckOnConnectSetting
{
public:
    explicit CheckOnConnectSetting(bool on) { openProgramSettings()->setValue(u"updates/checkOnConnect"_s, on); }
    ~CheckOnConnectSetting() { openProgramSettings()->setValue(u"updates/checkOnConnect"_s, false); }
};

class CheckOnConnect : public ::testing::Test, public WindowWithPeers
{
protected:
    // The window up, the detector not yet identified.
    void startWith(bool server, const QStringList &serverFaults = {})
    {
        WindowPeers peers;
        peers.simArgs = kDetector;
        peers.server = server;
        peers.serverFaults = serverFaults;
        peers.noServerBase = u"http://127.0.0.1:1"_s;
        peers.identify = false;
        start(peers);
    }
    bool idle() { return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden(); }
    QStringList kinds() const { return server ? requestKinds() : QStringList(); }
};

TEST_F(CheckOnConnect, TellsOfNewerVersionsInTheStatusAndWritesNothing)
{
    struct Row
    {
        const char *name;
        bool setting;
        bool server;
        Offer offer;
        QString status;
        QStringList kinds; // what the server was asked
    };
    const QStringList checked{u"probe"_s, u"v5"_s, u"v0"_s, u"v0"_s};
    const Row rows[] = {
        {"both newer", true, true, Offer::Newer,
         u"Доступны новая база данных 16.12.2026 и новая прошивка 01.07"_s, checked},
        {"database newer", true, true, Offer::DatabaseNewer, u"Доступна новая база данных 16.12.2026"_s, checked},
        {"current", true, true, Offer::Current, kConnected, checked},
        // Never "новая" for an older version or junk, and no box for them.
        {"older", true, true, Offer::Older, kConnected, checked},
        {"junk", true, true, Offer::Junk, kConnected, checked},
        {"setting off", false, true, Offer::Newer, kConnected, {}},
        {"server unreachable", true, false, Offer::Newer, kConnected, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CheckOnConnectSetting setting(row.setting);
        startWith(row.server);
        ASSERT_FALSE(HasFatalFailure());
        if (server)
            offer(*server, row.offer);
        form().TimerTimer();
        EXPECT_EQ(form().statusText(), row.status);
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        if (server)
            server->waitForJournal(int(row.kinds.size()));
        EXPECT_EQ(kinds(), row.kinds);
        EXPECT_TRUE(sim->journalOf("transfer").isEmpty()) << "nothing goes to the detector";
        EXPECT_TRUE(idle());

        // Once per plug: the next ticks ask nothing more.
        form().TimerTimer();
        form().TimerTimer();
        EXPECT_EQ(kinds(), row.kinds);
        windows.reset();
        sim.reset();
        server.reset();
    }
}

// The server's versions are outside text: the status line shows them as the
// characters they are. Read as markup, a table 700 pixels high would make
// the fixed window taller than the screen.
TEST_F(CheckOnConnect, ServerVersionsWithMarkupAreNeverShown)
{
    // A version is a date or two numbers; markup in its place is an error
    // answer, which the check on connect keeps to itself.
    const CheckOnConnectSetting setting(true);
    startWith(true);
    ASSERT_FALSE(HasFatalFailure());
    // Quoted: an answer item holds blanks only between quotes.
    const QByteArray table = "<table height=700 bgcolor=red><tr><td>x</td></tr></table>";
    server->setContent(u"default"_s, "database", '"' + table + '"', taggedImage("CORVANE-DB 16.12.26", 40000));
    server->setContent(u"default"_s, "firmware", "<img>", taggedImage("CORVANE-FW 01.07", 30000));
    QApplication::processEvents();
    const int windowHeight = form().height();
    form().TimerTimer();
    server->waitForJournal(4);
    QApplication::processEvents();

    EXPECT_EQ(form().statusText(), u"Устройство подключено"_s);
    EXPECT_EQ(form().height(), windowHeight);
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
    EXPECT_TRUE(sim->journalOf("transfer").isEmpty());
}

TEST_F(CheckOnConnect, OnlyThePlugIsCheckedNeverAnOperationsOwnIdentification)
{
    // The identification that ends a file load is the operation's: no check
    // follows it. A detector plugged in again is checked once more.
    const CheckOnConnectSetting setting(true);
    startWith(true);
    ASSERT_FALSE(HasFatalFailure());
    offer(*server, Offer::Newer);
    form().TimerTimer();
    const QStringList checked{u"probe"_s, u"v5"_s, u"v0"_s, u"v0"_s};
    server->waitForJournal(int(checked.size()));
    ASSERT_EQ(requestKinds(), checked);

    QTemporaryDir files;
    dialogs->nextFile = test::writeFile(files.filePath(u"db.bin"_s), taggedImage("CORVANE-DB 1.1.26", 20000));
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    EXPECT_EQ(form().statusText(), u"Файл с базой данных успешно загружен"_s);
    form().TimerTimer();
    form().TimerTimer();
    EXPECT_EQ(requestKinds(), checked) << "checked after the operation";
    EXPECT_EQ(form().statusText(), u"Файл с базой данных успешно загружен"_s);

    ASSERT_TRUE(sim->unplug());
    form().TimerTimer();
    ASSERT_TRUE(sim->plugBack());
    form().TimerTimer();
    server->waitForJournal(int(checked.size()) + 2);
    EXPECT_EQ(requestKinds().mid(checked.size()), (QStringList{u"probe"_s, u"v0"_s, u"v0"_s}))
        << "plugged in again: checked again, with the account already issued";
    EXPECT_TRUE(dialogs->boxes.isEmpty());
}

TEST_F(CheckOnConnect, AClickOnAnOperationCancelsTheCheckAndTheOperationRuns)
{
    const CheckOnConnectSetting setting(true);
    // The database check's answer is slow, so the click lands in the middle
    // of the check.
    startWith(true, {u"slow=3000@v0"_s});
    ASSERT_FALSE(HasFatalFailure());
    offer(*server, Offer::Newer);
    bool clickedDuringCheck = false;
    QTimer::singleShot(500, [&] {
        clickedDuringCheck = form().isBusy();
        form().findChild<QPushButton *>(u"bbtnLoadFirmwareFromInet"_s)->click();
    });
    form().TimerTimer();

    EXPECT_TRUE(clickedDuringCheck);
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
    const QList<QJsonObject> transfers = sim->waitForTransfers(1);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0].value(u"transfer"_s).toString(), u"P"_s) << "the clicked update ran";
    EXPECT_EQ(form().statusText(), u"Файл прошивки успешно загружен"_s) << "not a cancelled status";
    EXPECT_TRUE(idle());
    // The check stopped at its slow database check (the server journals it
    // whenever it gets to answer); the firmware update made its own.
    const QStringList asked = requestKinds();
    EXPECT_EQ(asked.count(u"probe"_s), 2) << asked.join(u' ').toStdString();
    EXPECT_EQ(asked.count(u"v2"_s), 1) << asked.join(u' ').toStdString();
    EXPECT_FALSE(asked.contains(u"v1"_s));
}

TEST_F(CheckOnConnect, LeavingDuringTheCheckEndsTheWindowAtOnce)
{
    // "Выход" while the check waits on a slow server: the window closes
    // without waiting for the answer, with no box and nothing written.
    const CheckOnConnectSetting setting(true);
    WindowPeers peers;
    peers.simArgs = kDetector;
    peers.serverFaults = {u"slow=3000@v0"_s};
    peers.identify = false;
    start(peers);
    ASSERT_FALSE(HasFatalFailure());
    offer(*server, Offer::Newer);
    bool leftDuringCheck = false;
    QTimer::singleShot(500, [&] {
        leftDuringCheck = form().isBusy();
        form().findChild<QPushButton *>(u"bbExit"_s)->click();
    });
    form().TimerTimer();

    EXPECT_TRUE(leftDuringCheck);
    EXPECT_FALSE(form().isVisible()) << "the window stayed";
    EXPECT_FALSE(requestKinds().contains(u"v0"_s)) << "waited for the slow answer";
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
    EXPECT_TRUE(sim->journalOf("transfer").isEmpty());
}

TEST_F(CheckOnConnect, TheWindowWaitsForAPortHeldBriefly)
{
    // corvane-cli check --notify, started when the detector was plugged in,
    // holds the port for the identification only.
    startWith(false);
    ASSERT_FALSE(HasFatalFailure());
    int held = ::open(QFile::encodeName(sim->link()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QTimer::singleShot(300, [&held] {
        ::close(held);
        held = -1;
    });
    form().TimerTimer();
    EXPECT_EQ(held, -1);
    EXPECT_EQ(form().statusText(), kConnected);
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
}

using Cli = IsolatedCli;

TEST(CheckFromTheTerminal, ExitCodesAndVersions)
{
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    const Cli cli;
    const QString kDataError = u"Ошибка при получении данных с сервера."_s;
    struct Row
    {
        const char *name;
        QByteArray database, firmware; // what the server holds
        QString base;                  // empty: the server's
        int exitCode;
        QString databaseLine, firmwareLine;
        bool olderDatabase, olderFirmware;
        bool globalError;     // the JSON's error object: neither kind could be checked
        QString errorsAbout;  // part of standard error
    };
    const Row rows[] = {
        {"current", "15122015", "01.05", {}, 0,
         u"База данных: в радаре 15.12.2015, на сервере 15.12.2015 — актуальна"_s,
         u"Прошивка: в радаре 01.05, на сервере 01.05 — актуальна"_s, false, false, false, {}},
        {"newer", "16122026", "01.07", {}, 10,
         u"База данных: в радаре 15.12.2015, на сервере 16.12.2026 — доступна новая версия"_s,
         u"Прошивка: в радаре 01.05, на сервере 01.07 — доступна новая версия"_s, false, false, false, {}},
        {"unreachable", "16122026", "01.07", u"http://127.0.0.1:1"_s, 1,
         u"База данных: в радаре 15.12.2015 — не удалось проверить"_s,
         u"Прошивка: в радаре 01.05 — не удалось проверить"_s, false, false, true,
         u"check: не удаётся связаться с сервером 127.0.0.1:1: в соединении отказано ("_s},
        // An older version is never called new: nothing to do.
        {"older", "01012010", "01.04", {}, 0,
         u"База данных: в радаре 15.12.2015, на сервере 01.01.2010 — на сервере более старая версия"_s,
         u"Прошивка: в радаре 01.05, на сервере 01.04 — на сервере более старая версия"_s, true, true, false, {}},
        // Junk is an error answer, never an update.
        {"junk", ";x", "error", {}, 1, u"База данных: в радаре 15.12.2015 — не удалось проверить"_s,
         u"Прошивка: в радаре 01.05 — не удалось проверить"_s, false, false, false, kDataError},
        {"day 0 and 00.00", "00122016", "00.00", {}, 1, u"База данных: в радаре 15.12.2015 — не удалось проверить"_s,
         u"Прошивка: в радаре 01.05 — не удалось проверить"_s, false, false, false, kDataError},
        // Something to do is the answer, also when the other kind could not
        // be checked.
        {"database newer, firmware junk", "16122026", ";x", {}, 10,
         u"База данных: в радаре 15.12.2015, на сервере 16.12.2026 — доступна новая версия"_s,
         u"Прошивка: в радаре 01.05 — не удалось проверить"_s, false, false, false, u"прошивка: "_s + kDataError},
        {"database junk, firmware newer", "15132015", "01.07", {}, 10,
         u"База данных: в радаре 15.12.2015 — не удалось проверить"_s,
         u"Прошивка: в радаре 01.05, на сервере 01.07 — доступна новая версия"_s, false, false, false,
         u"база данных: "_s + kDataError},
        {"database older, firmware newer", "01012010", "01.07", {}, 10,
         u"База данных: в радаре 15.12.2015, на сервере 01.01.2010 — на сервере более старая версия"_s,
         u"Прошивка: в радаре 01.05, на сервере 01.07 — доступна новая версия"_s, true, false, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        offer(server, row.database, row.firmware);
        const QString base = row.base.isEmpty() ? server.base() : row.base;
        const QStringList common{u"--port"_s, sim.link(), u"--server"_s, base, u"check"_s};
        const CliRun text = cli.run(common);
        EXPECT_EQ(text.exitCode, row.exitCode) << text.err.toStdString();
        EXPECT_TRUE(text.out.contains(row.databaseLine + u'\n' + row.firmwareLine + u'\n')) << text.out.toStdString();
        EXPECT_FALSE(text.err.contains(u"Ошибка:"_s)) << "no box: " << text.err.toStdString();
        EXPECT_FALSE(text.err.contains(u"Внимание:"_s)) << "no box: " << text.err.toStdString();
        EXPECT_TRUE(text.err.contains(row.errorsAbout)) << text.err.toStdString();
        EXPECT_FALSE(text.out.contains(u"новая прошивка"_s) || text.out.contains(u"новая база"_s));

        const CliRun json = cli.run(common + QStringList{u"--json"_s});
        EXPECT_EQ(json.exitCode, row.exitCode);
        EXPECT_EQ(json.stdOut.count('\n'), 1) << json.out.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(json.stdOut).object();
        if (row.globalError) {
            // Neither kind checked: the reason once, as the error object.
            EXPECT_EQ(object.keys(), QStringList{u"error"_s}) << json.out.toStdString();
            EXPECT_EQ(object.value(u"error"_s).toObject().value(u"code"_s).toString(), u"server-unreachable"_s);
            continue;
        }
        const auto state = [](const QString &line) {
            if (line.endsWith(u"доступна новая версия"_s))
                return u"newer"_s;
            if (line.endsWith(u"более старая версия"_s))
                return u"older"_s;
            return line.endsWith(u"актуальна"_s) ? u"current"_s : u"failed"_s;
        };
        const QJsonObject database = object.value(u"database"_s).toObject();
        const QJsonObject firmware = object.value(u"firmware"_s).toObject();
        EXPECT_EQ(object.value(u"updateAvailable"_s).toBool(), row.exitCode == 10) << json.out.toStdString();
        EXPECT_EQ(database.value(u"detector"_s).toString(), u"15.12.2015"_s);
        EXPECT_EQ(database.value(u"detectorDate"_s).toString(), u"2015-12-15"_s);
        EXPECT_EQ(database.value(u"state"_s).toString(), state(row.databaseLine)) << json.out.toStdString();
        EXPECT_EQ(firmware.value(u"state"_s).toString(), state(row.firmwareLine)) << json.out.toStdString();
        EXPECT_EQ(database.value(u"state"_s) == u"older"_s, row.olderDatabase);
        EXPECT_EQ(firmware.value(u"state"_s) == u"older"_s, row.olderFirmware);
        EXPECT_TRUE(database.value(u"older"_s).isUndefined()) << "one field says it: state";
        for (const QJsonObject &item : {database, firmware}) {
            const bool failed = item.value(u"state"_s) == u"failed"_s;
            // "none" is null, never an empty text.
            EXPECT_EQ(item.value(u"error"_s).isNull(), !failed) << json.out.toStdString();
            EXPECT_EQ(item.value(u"server"_s).isNull(), failed) << json.out.toStdString();
        }
        EXPECT_EQ(object.contains(u"error"_s), false);
    }
    EXPECT_TRUE(sim.journalOf("transfer").isEmpty()) << "a check writes nothing";
    for (const QJsonObject &entry : server.journal()) {
        EXPECT_NE(entry.value(u"kind"_s).toString(), u"v1"_s) << "a check downloads nothing";
        EXPECT_NE(entry.value(u"kind"_s).toString(), u"v2"_s) << "a check downloads nothing";
    }
}

TEST(CheckFromTheTerminal, UpdateWritesTheDatabaseThenTheFirmware)
{
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offer(server, Offer::Newer);
    const Cli cli;
    const QStringList args{u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update"_s};

    const CliRun run = cli.run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"База данных: обновлена до 16.12.2026\nПрошивка: обновлена до 01.07\n"_s))
        << run.out.toStdString();
    const QList<QJsonObject> transfers = sim.waitForTransfers(2);
    ASSERT_EQ(transfers.size(), 2);
    EXPECT_EQ(transfers[0].value(u"transfer"_s).toString(), u"G"_s);
    EXPECT_EQ(transfers[1].value(u"transfer"_s).toString(), u"P"_s);
    for (const QJsonObject &transfer : transfers)
        EXPECT_TRUE(transfer.value(u"closed"_s).toBool());

    // Now current: nothing more is written, and that is no failure.
    const CliRun again = cli.run(args);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(u"База данных: актуальна"_s)) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(u"Прошивка: актуальна"_s)) << again.out.toStdString();
    EXPECT_EQ(sim.journalOf("transfer").size(), 2);
}

} // namespace

namespace {

// Standard output holds one JSON object on one line.
QJsonObject jsonOf(const CliRun &run)
{
    EXPECT_EQ(run.stdOut.count('\n'), 1) << run.out.toStdString();
    return QJsonDocument::fromJson(run.stdOut).object();
}

} // namespace

// The server's commands with --json: one object each, the error object
// with its code when the server cannot be reached.
TEST(CheckFromTheTerminal, EveryServerCommandPrintsOneJsonObject)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    const Cli cli;
    struct Case
    {
        const char *what;
        Offer offer;
        QStringList args;
        int exitCode;
        QJsonObject expected; // each key with this value
    };
    const QJsonObject updatedHolds{{u"firmwareVersion"_s, u"01.07"_s},
                                   {u"databaseVersion"_s, u"16.12.2026"_s},
                                   {u"databaseDate"_s, u"2026-12-16"_s}};
    const Case cases[] = {
        {"check, newer", Offer::Newer, {u"check"_s}, 10,
         {{u"updateAvailable"_s, true}}},
        {"update-db, newer", Offer::Newer, {u"update-db"_s}, 0,
         {{u"database"_s, QJsonObject{{u"outcome"_s, u"updated"_s}, {u"version"_s, u"16.12.2026"_s}}},
          {u"detector"_s, QJsonObject{{u"firmwareVersion"_s, u"01.05"_s},
                                      {u"databaseVersion"_s, u"16.12.2026"_s},
                                      {u"databaseDate"_s, u"2026-12-16"_s}}}}},
        {"update-fw, current", Offer::Current, {u"update-fw"_s}, 0,
         {{u"firmware"_s, QJsonObject{{u"outcome"_s, u"current"_s}, {u"version"_s, QJsonValue::Null}}},
          {u"detector"_s, QJsonValue::Null}}},
        {"update, newer", Offer::Newer, {u"update"_s}, 0,
         {{u"database"_s, QJsonObject{{u"outcome"_s, u"updated"_s}, {u"version"_s, u"16.12.2026"_s}}},
          {u"firmware"_s, QJsonObject{{u"outcome"_s, u"updated"_s}, {u"version"_s, u"01.07"_s}}},
          {u"detector"_s, updatedHolds}}},
        {"update, older", Offer::Older, {u"update"_s}, 0,
         {{u"database"_s, QJsonObject{{u"outcome"_s, u"older-skipped"_s}, {u"version"_s, QJsonValue::Null}}},
          {u"firmware"_s, QJsonObject{{u"outcome"_s, u"older-skipped"_s}, {u"version"_s, QJsonValue::Null}}}}},
        {"reset-login", Offer::Current, {u"reset-login"_s, u"--yes"_s}, 0, {{u"loginReset"_s, true}}},
        {"feedback", Offer::Current,
         {u"feedback"_s, u"--name"_s, u"Anna"_s, u"--phone"_s, u"5"_s, u"--message"_s, u"0123456789"_s}, 0,
         {{u"sent"_s, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDetector sim(kDetector);
        ASSERT_TRUE(sim.ready());
        offer(server, c.offer);
        const CliRun run =
            cli.run(QStringList{u"--port"_s, sim.link(), u"--server"_s, server.base(), u"--json"_s} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QJsonObject object = jsonOf(run);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(object.value(it.key()), it.value()) << it.key().toStdString() << " in " << run.out.toStdString();
        // Statuses and progress stay on standard error.
        EXPECT_FALSE(run.out.contains(kConnected));
    }
}

// In a pipe the progress lines name what is downloaded and what is written.
TEST(CheckFromTheTerminal, ProgressLinesNameTheirPhase)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offer(server, Offer::Newer);
    SimulatedDetector sim(kDetector);
    ASSERT_TRUE(sim.ready());
    const Cli cli;
    const CliRun run = cli.run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList phases;
    for (const QString &line : run.err.split(u'\n')) {
        if (!line.startsWith(u"progress "_s))
            continue;
        const QString phase = line.section(u':', 0, 0);
        if (!phases.contains(phase))
            phases.append(phase);
    }
    EXPECT_EQ(phases, QStringList({u"progress загрузка (база данных)"_s, u"progress запись (база данных)"_s,
                                   u"progress загрузка (прошивка)"_s, u"progress запись (прошивка)"_s}))
        << run.err.toStdString();
}

// A server that cannot be reached is named by the cause, after the
// command's own name, with libcurl's reason; --json gives its code.
TEST(CheckFromTheTerminal, AConnectionFailureNamesItsCause)
{
    SimulatedServer server; // plain HTTP: asked for TLS, it cannot give it
    ASSERT_TRUE(server.ready());
    const Cli cli;
    const QString refused = u"http://127.0.0.1:1"_s;
    const QString tls = QString(server.base()).replace(u"http://"_s, u"https://"_s);
    struct Case
    {
        QStringList args;
        QString server;
        QString said;
        QString notSaid;
    };
    const Case cases[] = {
        {{u"check"_s}, refused, u"corvane-cli: check: не удаётся связаться с сервером 127.0.0.1:1: в соединении отказано ("_s, {}},
        {{u"update"_s}, refused, u"corvane-cli: update: не удаётся связаться с сервером 127.0.0.1:1: в соединении отказано ("_s,
         u"check:"_s},
        {{u"update-db"_s}, refused,
         u"corvane-cli: update-db: не удаётся связаться с сервером 127.0.0.1:1: в соединении отказано ("_s, {}},
        {{u"reset-login"_s, u"--yes"_s}, refused, u"corvane-cli: reset-login: не удаётся связаться с сервером"_s, {}},
        {{u"check"_s}, tls, u"corvane-cli: check: не удаётся связаться с сервером 127.0.0.1:"_s + QString::number(QUrl(tls).port())
                                 + u": ошибка TLS ("_s,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.args.join(u' ') + u' ' + c.server).toStdString());
        SimulatedDetector sim(kDetector);
        ASSERT_TRUE(sim.ready());
        const QStringList args = QStringList{u"--port"_s, sim.link(), u"--server"_s, c.server} + c.args;
        const CliRun text = cli.run(args);
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_TRUE(text.err.contains(c.said)) << text.err.toStdString();
        EXPECT_EQ(text.err.count(c.said), 1) << text.err.toStdString();
        if (!c.notSaid.isEmpty()) {
            EXPECT_FALSE(text.err.contains(c.notSaid)) << text.err.toStdString();
        }
        const CliRun json = cli.run(args + QStringList{u"--json"_s});
        EXPECT_EQ(json.exitCode, 1);
        const QJsonObject error = jsonOf(json).value(u"error"_s).toObject();
        EXPECT_EQ(error.value(u"code"_s).toString(), u"server-unreachable"_s) << json.out.toStdString();
    }
}
