// Which version on the server counts as newer, and which detector an update
// writes into: older and junk versions in the window and in corvane-cli,
// update across a detector swapped during its download, and stops at every
// step, against the detector simulator and the reference update server.
#include "CliRunner.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "device/DeviceLink.h"
#include "device/TFormInfo.h"
#include "engine/Session.h"

#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// The detector that older, newer and junk server versions are measured against: database
// 15.12.2015, firmware 01.05. Changing either side means rechecking kOlder and the defaults of
// Holding, which must stay below and above it.
const QStringList kDetectorAtStart{u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s};
const QString kServerDataBox = u"Ошибка при получении данных с сервера."_s;
const QString kServerDataStatus = u"Ошибка при получении данных с сервера"_s;
const QString kOlderDatabase = u"На сервере более старая версия базы данных, она не загружена"_s;
const QString kOlderFirmware = u"На сервере более старая версия прошивки, она не загружена"_s;
const QString kSkipped = u"пропущена: на сервере более старая версия"_s;

// What the server holds: the version texts as they stand, and images tagged
// with the version the simulator then reports (D.M.YY and XX.XX).
struct Holding
{
    // The database version is day, month and year run together with no separators, so "16122026"
    // reads as 16.12.2026 and "1632026" as 16.3.2026. The defaults are newer than kDetectorAtStart
    // in both kinds, so hold(server, {}) means that an update is available for both.
    QByteArray database = "16122026";
    QByteArray firmware = "01.07";
    QByteArray databaseTag = "CORVANE-DB 16.12.26";
    QByteArray firmwareTag = "CORVANE-FW 01.07";
};

// Replaces both kinds at once, so a server shared by several rows keeps nothing from the row
// before. The image sizes differ and are well over the 16384 bytes that the end-to-end tests show
// being accepted.
void hold(SimulatedServer &server, const Holding &what)
{
    server.setContent(u"default"_s, "database", what.database, taggedImage(what.databaseTag, 40000));
    server.setContent(u"default"_s, "firmware", what.firmware, taggedImage(what.firmwareTag, 30000));
}

// Both are behind kDetectorAtStart: 01.01.2010 against 15.12.2015, and 01.04 against 01.05. The
// tag spells the date as 1.1.10, so after a write the detector's version is shown as 1.1.2010,
// while texts built from the server's version say 01.01.2010.
const Holding kOlder{"01012010", "01.04", "CORVANE-DB 1.1.10", "CORVANE-FW 01.04"};
// A detector whose own versions cannot be read as versions: firmware that is
// no XX.XX, a database of 31 February.
const QStringList kUnreadableDetector{u"--db"_s, u"31.2.26"_s, u"--fw"_s, u"B1.05"_s};
// These two are the statuses left when the version was not written. The question put to the user
// in the window is worded differently and names both versions.
const QString kIncomparableDatabase =
    u"Версию базы данных в устройстве не удаётся сравнить с версией на сервере, она не загружена"_s;
const QString kIncomparableFirmware =
    u"Версию прошивки в устройстве не удаётся сравнить с версией на сервере, она не загружена"_s;
// The terminal tests use this list to pick the stream in which an expected text is looked for: a
// text equal to one of these is sought on standard error, the rest on standard output. A new
// status used in a row's out has to be added here, or it will be looked for in the wrong stream.
const QStringList kStatuses = {kServerDataStatus, kOlderDatabase, kOlderFirmware, kIncomparableDatabase,
                               kIncomparableFirmware};
const QString kIncomparableSkipped = u"пропущена: версию в радаре не удаётся сравнить с версией на сервере"_s;
// Two different kinds of unusable answer: the database text has nothing before its semicolon, and
// the firmware text is the word error. Both must end in the server data error, with no question
// asked and nothing downloaded.
const Holding kJunk{";x", "error", "junk", "junk"};

// The request kinds in the order of the server's journal. A request is journalled once it has been
// answered, so a kind found here is an exchange that is over, and a slow answer still pending is
// not in the list. The tests look for v0 as the version check, v1 as the database download and v2
// as the firmware download.
QStringList kindsAsked(const SimulatedServer &server)
{
    QStringList kinds;
    for (const QJsonObject &entry : server.journal())
        kinds.append(entry.value(u"kind"_s).toString());
    return kinds;
}

// The transfers a detector has journalled so far, in order: G for a database, P for firmware. It
// does not wait, so when a transfer may still be finishing, call waitForTransfers first.
QStringList transferKinds(const SimulatedDetector &sim)
{
    QStringList kinds;
    for (const QJsonObject &transfer : sim.journalOf("transfer"))
        kinds.append(transfer.value(u"transfer"_s).toString());
    return kinds;
}

// corvane-cli with a home of its own, as IsolatedCli, but with steps.
CliRunner isolatedRunner(const QTemporaryDir &home)
{
    // The runner gets its settings, data and home directories under the temporary one, and the
    // variables that could bring in a port, a server or a session bus from the surrounding
    // environment are removed. The QTemporaryDir must outlive the run, because its destructor
    // deletes the directory.
    CliRunner runner;
    runner.set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
        .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
        .set(u"HOME"_s, home.path())
        .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
        .unset(u"CORVANE_PORT"_s)
        .unset(u"CORVANE_SERVER"_s)
        .timeout(120000);
    return runner;
}

// WindowWithPeers supplies start() and the window, detector and server that a test then uses. The
// tests here call start() once per row and reset all three at the end of it, so a row never sees
// versions written by the row before.
class VersionsInTheWindow : public ::testing::Test, public WindowWithPeers
{
public:
    QPushButton *button(const char *name) { return form().findChild<QPushButton *>(QString::fromLatin1(name)); }
    // Looks in the device-information window, while button() searches the main form. Both find
    // widgets by object name and use the result unchecked, so a renamed widget crashes the test
    // instead of failing an expectation.
    QString shown(const char *label)
    {
        return windows->formInfo().findChild<QLabel *>(QString::fromLatin1(label))->text();
    }
    // isHidden() asks about the progress bar's own flag. isVisible() would also be false whenever
    // the form itself is closed, as after Выход, and would then say nothing about the bar.
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
    }
};

// An older version is written only after a yes to the question, and a version that cannot be read
// is an error whatever the answer would be. Each row checks the question, the boxes, the status,
// the requests to the server and what the detector ends up with.
TEST_F(VersionsInTheWindow, OlderIsAskedAboutAndJunkIsAnError)
{
    struct Row
    {
        const char *name;
        bool firmware;
        Holding holding;
        bool yes;
        int questions;
        QStringList boxes;
        QString status;
        QString label; // what the device-information window shows afterwards
    };
    // The junk rows answer yes on purpose: if a question were asked by mistake, the write would
    // follow and be noticed. "00122016" has a later year than the detector's 2015, and "00.00" has
    // the right XX.XX shape, so neither a bare comparison nor a check of the shape alone gives the
    // expected error.
    const Row rows[] = {
        {"older database, Нет", false, kOlder, false, 1, {}, kOlderDatabase, u"15.12.2015"_s},
        {"older database, Да", false, kOlder, true, 1, {}, u"Файл с базой данных успешно загружен"_s,
         u"1.1.2010"_s},
        {"older firmware, Нет", true, kOlder, false, 1, {}, kOlderFirmware, u"01.05"_s},
        {"older firmware, Да", true, kOlder, true, 1, {}, u"Файл прошивки успешно загружен"_s, u"01.04"_s},
        {"empty database item", false, kJunk, true, 0, {kServerDataBox}, kServerDataStatus, u"15.12.2015"_s},
        {"firmware error", true, kJunk, true, 0, {kServerDataBox}, kServerDataStatus, u"01.05"_s},
        {"database day 0", false, {"00122016", "01.05", "junk", "junk"}, true, 0, {kServerDataBox},
         kServerDataStatus, u"15.12.2015"_s},
        {"firmware 00.00", true, {"15122015", "00.00", "junk", "junk"}, true, 0, {kServerDataBox},
         kServerDataStatus, u"01.05"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start(kDetectorAtStart);
        // A fatal assertion inside start() returns only from start(), so the test has to look for
        // it here before it uses the server, the detector or the dialogs.
        ASSERT_FALSE(HasFatalFailure());
        hold(*server, row.holding);
        // The answer must be in place before the click: the update runs to its end inside click(),
        // question included, and the checks below rely on that.
        dialogs->yesNoAnswer = row.yes;

        button(row.firmware ? "bbtnLoadFirmwareFromInet" : "bbtnLoadBaseFromInet")->click();

        // Fatal, because questions[0] is read next and must exist.
        ASSERT_EQ(dialogs->questions.size(), row.questions);
        if (row.questions > 0) {
            const QString versions = row.firmware ? u"(01.04), чем в устройстве (01.05)"_s
                                                  : u"(01.01.2010), чем в устройстве (15.12.2015)"_s;
            EXPECT_TRUE(dialogs->questions[0].startsWith(u"Внимание: На сервере более старая версия"_s))
                << dialogs->questions[0].toStdString();
            EXPECT_TRUE(dialogs->questions[0].contains(versions)) << dialogs->questions[0].toStdString();
        }
        EXPECT_EQ(boxTexts(), row.boxes);
        EXPECT_EQ(form().statusText(), row.status);
        // A yes alone is not enough. In the "firmware error" row yes is true but no question is
        // asked, so written is false, and neither a download nor a transfer may appear.
        const bool written = row.yes && row.questions > 0;
        const QString kind = row.firmware ? u"P"_s : u"G"_s;
        EXPECT_EQ(sim->waitForTransfers(written ? 1 : 0).size(), written ? 1 : 0);
        EXPECT_EQ(transferKinds(*sim), written ? QStringList{kind} : QStringList{});
        // Compared with written in both directions: a refused or unreadable version must not be
        // downloaded, and an accepted one must be. The kind follows the button pressed, v2 for
        // firmware and v1 for the database.
        EXPECT_EQ(kindsAsked(*server).contains(row.firmware ? u"v2"_s : u"v1"_s), written)
            << "downloaded only to be written";
        EXPECT_EQ(shown(row.firmware ? "lFirmwareVersionValue" : "lDatabaseVersionValue"), row.label);
        EXPECT_TRUE(idle());
        // The window goes first, as it is the one using the detector and the server; they are
        // taken down once nothing talks to them.
        windows.reset();
        sim.reset();
        server.reset();
    }
}

// A detector whose own version does not read as one: the server's cannot be
// called newer or older, and is written only when the person says so.
TEST_F(VersionsInTheWindow, AVersionThatCannotBeComparedIsAskedAbout)
{
    struct Row
    {
        const char *name;
        bool firmware;
        bool yes;
        QString status;
        QString label;
    };
    // A refusal leaves the detector's own text on display as it stands, even 31.2.2026, which is
    // no date. After a yes the label shows the version carried by the image's tag.
    const Row rows[] = {
        {"database, Нет", false, false, kIncomparableDatabase, u"31.2.2026"_s},
        {"database, Да", false, true, u"Файл с базой данных успешно загружен"_s, u"16.12.2026"_s},
        {"firmware, Нет", true, false, kIncomparableFirmware, u"B1.05"_s},
        {"firmware, Да", true, true, u"Файл прошивки успешно загружен"_s, u"01.07"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start(kUnreadableDetector);
        ASSERT_FALSE(HasFatalFailure());
        // The default holding is readable in both kinds, so the only thing that prevents a
        // comparison is the detector's side.
        hold(*server, {});
        dialogs->yesNoAnswer = row.yes;

        button(row.firmware ? "bbtnLoadFirmwareFromInet" : "bbtnLoadBaseFromInet")->click();

        ASSERT_EQ(dialogs->questions.size(), 1);
        const QString versions = row.firmware ? u"Версию прошивки в устройстве (B1.05) не удаётся сравнить с версией "
                                                u"на сервере (01.07)"_s
                                              : u"Версию базы данных в устройстве (31.2.2026) не удаётся сравнить с "
                                                u"версией на сервере (16.12.2026)"_s;
        EXPECT_TRUE(dialogs->questions[0].contains(versions)) << dialogs->questions[0].toStdString();
        EXPECT_TRUE(boxTexts().isEmpty());
        EXPECT_EQ(form().statusText(), row.status);
        EXPECT_EQ(sim->waitForTransfers(row.yes ? 1 : 0).size(), row.yes ? 1 : 0);
        EXPECT_EQ(kindsAsked(*server).contains(row.firmware ? u"v2"_s : u"v1"_s), row.yes)
            << "downloaded only to be written";
        EXPECT_EQ(shown(row.firmware ? "lFirmwareVersionValue" : "lDatabaseVersionValue"), row.label);
        EXPECT_TRUE(idle());
        windows.reset();
        sim.reset();
        server.reset();
    }
}

// In the terminal there is no question to answer: --allow-older takes the place of the yes.
// Without it the version is passed over with exit code 0, since skipping is not a failure, and
// standard error mentions the option that would allow the write.
TEST(VersionsFromTheTerminal, AVersionThatCannotBeComparedIsWrittenOnlyWhenAllowed)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    hold(server, {});
    const IsolatedCli cli;
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        // Each entry is looked for separately, on the stream chosen through kStatuses. An entry
        // that joins two summary lines with a line break also fixes their order, database before
        // firmware.
        QStringList out;
        QString err;
        QStringList written;
    };
    const Row rows[] = {
        {"check", {u"check"_s}, 0,
         {u"База данных: в радаре 31.2.2026, на сервере 16.12.2026 — не удаётся сравнить с версией в радаре"_s,
          u"Прошивка: в радаре B1.05, на сервере 01.07 — не удаётся сравнить с версией в радаре"_s},
         {}, {}},
        {"update-db", {u"update-db"_s}, 0, {kIncomparableDatabase, u"База данных: "_s + kIncomparableSkipped},
         u"--allow-older"_s, {}},
        {"update-fw", {u"update-fw"_s}, 0, {kIncomparableFirmware, u"Прошивка: "_s + kIncomparableSkipped},
         u"--allow-older"_s, {}},
        {"update", {u"update"_s}, 0,
         {u"База данных: "_s + kIncomparableSkipped + u"\nПрошивка: "_s + kIncomparableSkipped + u'\n'},
         u"--allow-older"_s, {}},
        {"update-db --allow-older", {u"update-db"_s, u"--allow-older"_s}, 0,
         {u"База данных: обновлена до 16.12.2026"_s}, {}, {u"G"_s}},
        {"update --allow-older", {u"update"_s, u"--allow-older"_s}, 0,
         {u"База данных: обновлена до 16.12.2026\nПрошивка: обновлена до 01.07\n"_s}, {}, {u"G"_s, u"P"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new detector for each row, because a write changes what it reports. After "update-db
        // --allow-older" it would hold 16.12.2026, and the next row would no longer meet an
        // unreadable database version.
        SimulatedDetector sim(kUnreadableDetector);
        ASSERT_TRUE(sim.ready());
        const CliRun run = cli.run(QStringList{u"--port"_s, sim.link(), u"--server"_s, server.base()} + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        // The engine's statuses on standard error, the summaries on standard output.
        for (const QString &part : row.out) {
            // The match is on the whole text: kIncomparableDatabase itself is sought on standard
            // error, but the summary line that ends in kIncomparableSkipped is not in the list and
            // is sought on standard output.
            const QString &stream = kStatuses.contains(part) ? run.err : run.out;
            EXPECT_TRUE(stream.contains(part)) << part.toStdString() << " in " << stream.toStdString();
        }
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
        // Waits for as many transfers as the row expects; the comparison after it then fails on a
        // wrong kind, a wrong order or one transfer too many.
        EXPECT_EQ(sim.waitForTransfers(int(row.written.size())).size(), row.written.size());
        EXPECT_EQ(transferKinds(sim), row.written);
    }
    SimulatedDetector sim(kUnreadableDetector);
    ASSERT_TRUE(sim.ready());
    const CliRun json = cli.run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"check"_s, u"--json"_s});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    // Output that is not JSON gives an empty object here, so the state checks below fail with a
    // readable message and nothing crashes.
    const QJsonObject answer = QJsonDocument::fromJson(json.out.toUtf8()).object();
    for (const char *kind : {"database", "firmware"}) {
        const QJsonObject item = answer.value(QLatin1String(kind)).toObject();
        EXPECT_EQ(item.value(u"state"_s).toString(), u"incomparable"_s) << kind;
    }
    // A version that cannot be compared is not announced as an available update, in line with
    // update passing it over by default.
    EXPECT_FALSE(answer.value(u"updateAvailable"_s).toBool());
}

// The two kinds are judged separately within one update. An older version is skipped with exit
// code 0, an unreadable one makes the exit code 1, and neither prevents the other kind from being
// written when that one is newer.
TEST(VersionsFromTheTerminal, OlderIsPassedOverUnlessAllowedAndJunkIsAnError)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    const IsolatedCli cli;
    // In the terminal a message box becomes a line on standard error that starts with its caption.
    const QString kDataBox = u"Внимание: "_s + kServerDataBox;
    struct Row
    {
        const char *name;
        QStringList args;
        Holding holding;
        int exitCode;
        QStringList out; // each part of standard output
        QString err;     // part of standard error
        QStringList written; // transfer kinds, in order
    };
    // In "update, database newer, firmware junk" the database is written, giving one G, and the
    // exit code is still 1 because the firmware could not be checked. In "update, database older,
    // firmware newer" the skipped database leaves the exit code at 0 and only P is sent.
    const Row rows[] = {
        {"update-db, older", {u"update-db"_s}, kOlder, 0, {kOlderDatabase, u"База данных: "_s + kSkipped},
         u"--allow-older"_s, {}},
        {"update-db --allow-older", {u"update-db"_s, u"--allow-older"_s}, kOlder, 0,
         {u"Версия базы данных: 1.1.2010"_s, u"База данных: обновлена до 01.01.2010"_s}, {}, {u"G"_s}},
        {"update-fw, older", {u"update-fw"_s}, kOlder, 0, {kOlderFirmware, u"Прошивка: "_s + kSkipped},
         u"--allow-older"_s, {}},
        {"update-fw --allow-older", {u"update-fw"_s, u"--allow-older"_s}, kOlder, 0,
         {u"Версия прошивки: 01.04"_s, u"Прошивка: обновлена до 01.04"_s}, {}, {u"P"_s}},
        {"update-db, junk", {u"update-db"_s}, kJunk, 1, {kServerDataStatus}, kDataBox, {}},
        {"update-fw, junk", {u"update-fw"_s}, kJunk, 1, {kServerDataStatus}, kDataBox, {}},
        {"update, older", {u"update"_s}, kOlder, 0,
         {u"База данных: "_s + kSkipped + u"\nПрошивка: "_s + kSkipped + u'\n'}, u"--allow-older"_s, {}},
        {"update --allow-older", {u"update"_s, u"--allow-older"_s}, kOlder, 0,
         {u"База данных: обновлена до 01.01.2010\nПрошивка: обновлена до 01.04\n"_s}, {}, {u"G"_s, u"P"_s}},
        {"update, junk", {u"update"_s}, kJunk, 1,
         {u"База данных: не удалось проверить\nПрошивка: не удалось проверить\n"_s}, kServerDataBox, {}},
        {"update, database newer, firmware junk", {u"update"_s}, {"16122026", ";x", "CORVANE-DB 16.12.26", "junk"}, 1,
         {u"База данных: обновлена до 16.12.2026\nПрошивка: не удалось проверить\n"_s}, kServerDataBox, {u"G"_s}},
        {"update, database older, firmware newer", {u"update"_s}, {"01012010", "01.07", "junk", "CORVANE-FW 01.07"}, 0,
         {u"База данных: "_s + kSkipped + u"\nПрошивка: обновлена до 01.07\n"_s}, u"--allow-older"_s, {u"P"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SimulatedDetector sim(kDetectorAtStart);
        ASSERT_TRUE(sim.ready());
        // The server is shared by all rows, so its content is set again before each run. Its
        // journal keeps growing, and the download counts after the loop depend on that.
        hold(server, row.holding);
        const CliRun run = cli.run(QStringList{u"--port"_s, sim.link(), u"--server"_s, server.base()} + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        // The engine's statuses on standard error, the summaries on standard output.
        for (const QString &part : row.out) {
            const QString &stream = kStatuses.contains(part) ? run.err : run.out;
            EXPECT_TRUE(stream.contains(part)) << part.toStdString() << " in " << stream.toStdString();
        }
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(u"новая"_s)) << run.out.toStdString();
        EXPECT_EQ(sim.waitForTransfers(int(row.written.size())).size(), row.written.size());
        EXPECT_EQ(transferKinds(sim), row.written);
    }
    // Nothing older or junk was downloaded unless it was to be written.
    const QStringList kinds = kindsAsked(server);
    // The three database downloads come from "update-db --allow-older", "update --allow-older" and
    // the row with the newer database. The three firmware downloads come from "update-fw
    // --allow-older", "update --allow-older" and the row with the newer firmware. A row added
    // above that writes something changes these numbers.
    EXPECT_EQ(kinds.count(u"v1"_s), 3) << kinds.join(u' ').toStdString();
    EXPECT_EQ(kinds.count(u"v2"_s), 3) << kinds.join(u' ').toStdString();

    // check writes nothing and does not accept --allow-older. Exit code 2 sets this apart from the
    // 1 of an update that failed, and the message must name the option, so the port that does not
    // exist cannot be mistaken for the cause.
    const CliRun misplaced = cli.run({u"--port"_s, u"/nonexistent"_s, u"check"_s, u"--allow-older"_s});
    EXPECT_EQ(misplaced.exitCode, 2);
    EXPECT_TRUE(misplaced.err.contains(u"--allow-older"_s)) << misplaced.err.toStdString();
}

// The server may hold another version by the time the update's own step
// asks: the summary names the one the step downloaded and wrote.
TEST(VersionsFromTheTerminal, UpdateNamesTheVersionItsStepDownloaded)
{
    // Every probe is slow: the server's content changes after the update's
    // first check, before its database step asks again.
    SimulatedServer server({u"slow=1500@probe"_s});
    ASSERT_TRUE(server.ready());
    SimulatedDetector sim(kDetectorAtStart);
    ASSERT_TRUE(sim.ready());
    hold(server, {});
    QTemporaryDir home;
    // Shows that the step below really ran. Had the command ended before the content was changed,
    // the expectations would be about a different situation.
    bool changed = false;
    const CliRun run = isolatedRunner(home)
                           .then([&](const CliRun &) {
                               // probe, v5, v0, v0: the check is over.
                               if (kindsAsked(server).count(u"v0"_s) < 2)
                                   return false;
                               // 16.3.2026 is earlier than the 16.12.2026 seen by the first check
                               // but later than the detector's 15.12.2015. The step compares with
                               // the detector and not with the earlier answer, so this still
                               // counts as newer and is written without --allow-older.
                               hold(server, {"1632026", "01.08", "CORVANE-DB 16.3.26", "CORVANE-FW 01.08"});
                               changed = true;
                               return true;
                           })
                           .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update"_s});
    ASSERT_TRUE(changed);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"База данных: обновлена до 16.3.2026\nПрошивка: обновлена до 01.08\n"_s))
        << run.out.toStdString();
    EXPECT_EQ(transferKinds(sim), (QStringList{u"G"_s, u"P"_s}));
}

// update binds the detector it identified at its start: once the database
// step has found another device on the port, the firmware step writes
// nothing, not even into a detector that answers.
TEST(VersionsFromTheTerminal, UpdateWithASwapDuringTheDatabaseDownloadWritesNoFirmware)
{
    struct Case
    {
        const char *what;
        QStringList newcomer;
    };
    const Case cases[] = {
        {"another model", {u"--model"_s, u"7"_s}},
        {"silent", {u"--no-answer"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedServer server({u"slow=1500@v1"_s});
        ASSERT_TRUE(server.ready());
        SimulatedDetector sim(kDetectorAtStart);
        ASSERT_TRUE(sim.ready());
        hold(server, {});
        // Declared outside the step's lambda so that the second detector stays on the port until
        // the command has ended and its journal can be read.
        std::unique_ptr<SimulatedDetector> newcomer;
        QTemporaryDir home;
        const CliRun run = isolatedRunner(home)
                               .then([&](const CliRun &) {
                                   // The check's two v0 and the database step's
                                   // own: its slow download is under way.
                                   if (kindsAsked(server).count(u"v0"_s) < 3)
                                       return false;
                                   // The first detector is unplugged before the second takes over
                                   // its link path, so the --port given to the command now leads
                                   // to the newcomer. The first object stays alive, because its
                                   // journal is checked afterwards.
                                   sim.unplug();
                                   newcomer = std::make_unique<SimulatedDetector>(c.newcomer, sim.link());
                                   return true;
                               })
                               .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update"_s});
        // Checked only here because the step's lambda returns bool, and a fatal assertion can be
        // used only in a function that returns void.
        ASSERT_TRUE(newcomer && newcomer->ready()) << run.out.toStdString();
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(DeviceWrite::detectorChangedText())) << run.err.toStdString();
        // The two lines differ on purpose. The database step found the port changed or silent; the
        // firmware step is refused because of that finding, so its line is the same for both
        // cases.
        EXPECT_TRUE(run.out.contains(u"База данных: не обновлена: устройство заменено другим или не отвечает\n"
                                     u"Прошивка: не обновлена: устройство заменено другим\n"_s))
            << run.out.toStdString();
        EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty()) << "nothing written into the newcomer";
        EXPECT_TRUE(sim.journalOf("transfer").isEmpty());
        EXPECT_FALSE(kindsAsked(server).contains(u"v2"_s)) << "no firmware fetched for it";
    }
}

// Another detector of the same model, whose serial number differs from the
// one written only after a zero byte, answers the database's confirmation
// (swapped in while the detector was busy committing): not confirmed, and
// the firmware step writes nothing into it.
TEST(VersionsFromTheTerminal, UpdateStopsWhenAnotherDetectorAnswersTheConfirmation)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    hold(server, {});
    // The serial numbers of the two detectors begin with 12ab followed by zero bytes and differ
    // only in the last byte, 01 against 02. A comparison that ended at the first zero byte would
    // take them for the same detector. The busy time after the image leaves room for the swap
    // before the confirmation is answered.
    SimulatedDetector sim(kDetectorAtStart
                          + QStringList{u"--serial"_s, u"12ab00000000000000000001"_s, u"--busy-after-image"_s, u"3"_s});
    ASSERT_TRUE(sim.ready());
    std::unique_ptr<SimulatedDetector> newcomer;
    QTemporaryDir home;
    const CliRun run = isolatedRunner(home)
                           .then([&](const CliRun &) {
                               // The transfer is in the journal once the image has gone in, so the
                               // swap falls between the write and its confirmation.
                               if (sim.journalOf("transfer").isEmpty())
                                   return false;
                               sim.unplug();
                               // It even holds the database the image carried.
                               newcomer = std::make_unique<SimulatedDetector>(
                                   QStringList{u"--db"_s, u"16.12.26"_s, u"--serial"_s, u"12ab00000000000000000002"_s},
                                   sim.link());
                               return true;
                           })
                           .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update"_s});
    ASSERT_TRUE(newcomer && newcomer->ready()) << run.out.toStdString();
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // The newcomer reports exactly the version that was sent, 16.12.26, so the version alone would
    // confirm the write. The differing serial number is what makes it unconfirmed and keeps the
    // firmware step from starting.
    EXPECT_TRUE(run.out.contains(u"База данных: записана, но прибор не подтвердил её\n"
                                 u"Прошивка: не обновлена: устройство заменено другим\n"_s))
        << run.out.toStdString();
    EXPECT_EQ(transferKinds(sim), QStringList{u"G"_s});
    EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty()) << "nothing written into the newcomer";
    EXPECT_FALSE(kindsAsked(server).contains(u"v2"_s)) << "no firmware fetched for it";
}

// A stop at any step of check and update, before anything is written, ends
// the command quietly with "Операция отменена".
TEST(VersionsFromTheTerminal, AStopAtEveryStepSaysTheOperationWasCancelled)
{
    struct Row
    {
        const char *name;
        QString command;
        QString slowStep; // the server's answer that keeps the command waiting
        QString after;    // the request answered before it (empty: none)
    };
    // The rows follow the order in which a command talks to the server: probe, then v5 for the
    // account, then v0 for the versions. Each slows one of these and names the one before it as
    // the sign that the wait has begun.
    const Row rows[] = {
        {"update, at the probe", u"update"_s, u"probe"_s, {}},
        {"update, at the account", u"update"_s, u"v5"_s, u"probe"_s},
        {"update, at the check", u"update"_s, u"v0"_s, u"v5"_s},
        {"check, at the check", u"check"_s, u"v0"_s, u"v5"_s},
        {"update-db, at the check", u"update-db"_s, u"v0"_s, u"v5"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The delay is twenty times the 1500 used for the swaps, so the slow answer does not
        // arrive before the signal does.
        SimulatedServer server({u"slow=30000@"_s + row.slowStep});
        ASSERT_TRUE(server.ready());
        SimulatedDetector sim(kDetectorAtStart);
        ASSERT_TRUE(sim.ready());
        hold(server, {});
        QTemporaryDir home;
        // The server journals a request once it has answered it: the one
        // before the slow one tells that the command now waits on it.
        const CliRun run = isolatedRunner(home)
                               .then(
                                   [&](const CliRun &soFar) {
                                       // The probe is the first request, so nothing in the journal
                                       // can announce it; there the line saying that the device is
                                       // connected is the only sign. The other rows need that line
                                       // and the earlier request as well.
                                       return soFar.err.contains(u"Устройство подключено"_s)
                                           && (row.after.isEmpty() || kindsAsked(server).contains(row.after));
                                   },
                                   SIGINT)
                               .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), row.command});
        // One step reached means that the condition was met and SIGINT was sent while the command
        // was still running; a command that ended by itself would leave this at 0.
        EXPECT_EQ(run.stepsReached, 1);
        EXPECT_TRUE(run.bySignal) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(Session::cancelledStatusText())) << run.err.toStdString();
        EXPECT_FALSE((run.out + run.err).contains(u"актуальна"_s)) << "nothing was checked: " << run.out.toStdString();
        EXPECT_TRUE(sim.journalOf("transfer").isEmpty());
    }
}

// A stop during the identification right before a write (the device now on
// the port does not answer) is a quiet cancel, not the swapped-device box:
// the operation was stopped, whatever is on the port.
TEST(VersionsFromTheTerminal, SignalDuringTheIdentificationBeforeAWriteIsAQuietCancel)
{
    SimulatedServer server({u"slow=1500@v1"_s});
    ASSERT_TRUE(server.ready());
    SimulatedDetector sim(kDetectorAtStart);
    ASSERT_TRUE(sim.ready());
    hold(server, {});
    std::unique_ptr<SimulatedDetector> newcomer;
    QTemporaryDir home;
    const CliRun run = isolatedRunner(home)
                           .then([&](const CliRun &) {
                               // The third v0 belongs to the database step, after the two of the
                               // opening check, so the swap falls within the slow download and the
                               // identification before the write meets the silent device.
                               if (kindsAsked(server).count(u"v0"_s) < 3)
                                   return false;
                               sim.unplug();
                               newcomer = std::make_unique<SimulatedDetector>(QStringList{u"--no-answer"_s}, sim.link());
                               return true;
                           })
                           // It waits up to a second for an answer that never comes.
                           .then([&](const CliRun &) { return newcomer && newcomer->infoRequests() >= 1; }, SIGINT)
                           .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update"_s});
    // Fatal, since the checks at the end use the newcomer. The second step is reached only when
    // the newcomer exists and has been asked to identify itself, which places the signal inside
    // that wait.
    ASSERT_EQ(run.stepsReached, 2) << run.out.toStdString();
    EXPECT_TRUE(run.bySignal) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(Session::cancelledStatusText())) << run.err.toStdString();
    EXPECT_FALSE((run.out + run.err).contains(u"заменено"_s)) << run.out.toStdString();
    EXPECT_FALSE(run.err.contains(u"заменено"_s)) << run.err.toStdString();
    EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty());
    EXPECT_TRUE(sim.journalOf("transfer").isEmpty());
}

// The same stop as from the terminal, made through the window in two ways. Отмена leaves the
// window open and Выход closes it; in both cases no box appears and the status is the one for a
// cancelled operation.
TEST_F(VersionsInTheWindow, StopDuringTheIdentificationBeforeAWriteIsAQuietCancel)
{
    struct Row
    {
        const char *name;
        std::function<void(VersionsInTheWindow &)> stop;
        bool windowStays;
    };
    const Row rows[] = {
        {"Отмена", [](VersionsInTheWindow &t) { t.form().bbtnCancelClick(); }, true},
        {"Выход", [](VersionsInTheWindow &t) { t.button("bbExit")->click(); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start(kDetectorAtStart, {u"slow=1500@v1"_s});
        ASSERT_FALSE(HasFatalFailure());
        hold(*server, {});
        std::unique_ptr<SimulatedDetector> newcomer;
        bool stopped = false;
        QTimer during;
        during.setInterval(10);
        // The timer fires while click() is still running the update, which is how the swap and the
        // stop get in between. It works in two stages: the first tick after the version check
        // swaps the detectors, and later ticks wait until the newcomer has been asked who it is.
        QObject::connect(&during, &QTimer::timeout, [&] {
            // One v0 is enough here, while update in the terminal needs three: the button checks
            // only its own kind before it downloads.
            if (!newcomer && kindsAsked(*server).contains(u"v0"_s)) {
                ASSERT_TRUE(sim->unplug());
                newcomer = std::make_unique<SimulatedDetector>(QStringList{u"--no-answer"_s}, sim->link());
                return;
            }
            // It waits up to a second for an answer that never comes.
            if (newcomer && !stopped && newcomer->infoRequests() >= 1) {
                // The flag is set and the timer stopped before the stop itself, so that a tick
                // arriving while the stop is being handled cannot trigger it a second time.
                stopped = true;
                during.stop();
                row.stop(*this);
            }
        });
        during.start();
        button("bbtnLoadBaseFromInet")->click();
        during.stop();

        // If the update ended before the newcomer was asked, no stop was made and the rest would
        // prove nothing. The boxes are printed because they usually tell how it ended.
        ASSERT_TRUE(stopped) << boxTexts().join(u" | "_s).toStdString();
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(form().statusText(), Session::cancelledStatusText());
        EXPECT_EQ(form().isVisible(), row.windowStays);
        // Not taken for a swap: the watch is not sent to find the detector anew.
        EXPECT_TRUE(form().link().isConnected());
        EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty());
        EXPECT_TRUE(sim->journalOf("transfer").isEmpty());
        EXPECT_TRUE(idle());
        // The newcomer, started during the download, is gone before the
        // server: what it inherited must not keep the server waiting.
        windows.reset();
        newcomer.reset();
        sim.reset();
        server.reset();
    }
}

} // namespace
