// The window and the terminal program against the detector simulator on a
// real pseudo-terminal: watch, identification, file transfers, faults.
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "app/Startup.h"
#include "common/AppTexts.h"
#include "device/DeviceLink.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::CliRun;
using corvane::test::RecordingDialogs;
using corvane::test::SimulatedDetector;
using corvane::test::runCli;

namespace {

// Status texts compared whole, so a change of wording in the program has to be made here too. The
// terminal tests look for the second one in the program's error output.
const QString kConnected = u"Устройство подключено"_s;
const QString kNotConnected = u"Устройство не подключено"_s;
// Object names, as findChild looks them up. controlsEnabled() and the clicks during a transfer
// both go through this list, so a new content button is covered by those checks only once it is
// added here.
const QStringList kContentButtons = {u"bbtnLoadSound"_s, u"bbtnLoadBaseGPS"_s, u"bbtnLoadFirmware"_s,
                                     u"bbtnLoadBaseFromInet"_s, u"bbtnLoadFirmwareFromInet"_s};

// Builds a test file: the tag first, then a fixed pattern up to the size. A tag longer than the
// size is cut by the final left(). The multiplier 131 is odd, so 256 neighbouring positions give
// 256 different bytes before the pattern repeats.
QByteArray image(const QByteArray &tag, qsizetype size)
{
    QByteArray bytes = tag;
    bytes.reserve(size);
    // The index counts from the start of the file, tag included. After the 18 bytes of "CORVANE-DB
    // 1.2.26\n" the first filler is 18 * 131 + 17 = 2375, which is 71 in the low eight bits; with
    // an empty tag it is 17.
    for (qsizetype i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 131 + 17) & 0xFF)); // every byte value, CR, LF and ^C included
    return bytes.left(size);
}

// Joins the window, its recorded dialogs and a detector simulator into one fixture. Most tests
// drive the watch by calling TimerTimer() themselves, which fixes when a tick happens; the tests
// of the timer start the real one instead. A test may call start() again to go on with another
// simulator and window.
class DetectorWindow : public ::testing::Test, public test::WindowWithPeers
{
protected:
    // No server; nothing identified until the test ticks the watch.
    void start(const QStringList &simArgs = {})
    {
        test::WindowPeers peers;
        peers.simArgs = simArgs;
        peers.server = false;
        peers.identify = false;
        WindowWithPeers::start(peers);
    }

    // Reads a label of the information window by its object name. The name has to exist there:
    // findChild gives null for an unknown one, and the result is used at once.
    QString value(const char *label)
    {
        return windows->formInfo().findChild<QLabel *>(QString::fromLatin1(label))->text();
    }
    // Folds the menu action and the content buttons into two flags, which agree only when the
    // controls are all on or all off. With the action on and one button off, all is false and any
    // is true, and the check fails. EXPECT does not stop the function, so the caller still gets
    // all.
    bool controlsEnabled()
    {
        bool all = form().findChild<QAction *>(u"mmResetLogin"_s)->isEnabled();
        bool any = all;
        for (const QString &name : kContentButtons) {
            const bool on = form().findChild<QPushButton *>(name)->isEnabled();
            all = all && on;
            any = any || on;
        }
        EXPECT_EQ(all, any) << "the content controls go together";
        return all;
    }
    // Counts up for every file, giving image-1.bin, image-2.bin and so on, so a second image in
    // the same test does not overwrite the first. Returns what test::writeFile gives, which the
    // tests use as the path to offer in the file dialog.
    QString writeFile(const QByteArray &bytes)
    {
        return test::writeFile(files.filePath(u"image-%1.bin"_s.arg(++fileCount)), bytes);
    }
    // What the simulator saved under this name. A file that can't be opened also gives an empty
    // array, so comparing with non-empty content fails when nothing was stored.
    QByteArray stored(const QString &name)
    {
        QFile file(sim->storedPath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Holds the images for the length of one test; QTemporaryDir removes the folder when the
    // fixture goes.
    QTemporaryDir files;
    int fileCount = 0;
};

// Walks through one whole life of a connection with hand-made ticks: first identification, an idle
// tick, unplugging, plugging back. The number of information requests after each stage tells a
// first contact from a return.
TEST_F(DetectorWindow, PlugIdentifyUnplugAndPlugBack)
{
    start({u"--model"_s, u"3"_s, u"--serial"_s, u"12ab00000000000000000001"_s, u"--db"_s, u"5.3.16"_s,
           u"--fw"_s, u"01.05"_s, u"--plate"_s, u"2.7"_s});
    EXPECT_TRUE(value("lModelValue").isEmpty()) << "nothing shown before the first identification";
    EXPECT_TRUE(form().link().updateUrl().isEmpty());

    form().TimerTimer();
    EXPECT_EQ(form().statusText(), kConnected);
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(value("lModelValue"), u"Corvane 7X Pro"_s);
    EXPECT_EQ(value("lSerialNumberValue"), u"12ab00000000000000000001"_s);
    // The year is widened for display: the simulator was given 5.3.16 and the label reads
    // 5.3.2016. The identity below holds the same date without its dots, 532016.
    EXPECT_EQ(value("lDatabaseVersionValue"), u"5.3.2016"_s);
    EXPECT_EQ(value("lFirmwareVersionValue"), u"01.05"_s);
    EXPECT_EQ(value("lPlateVerValue"), u"2.7"_s);
    EXPECT_EQ(value("lProgramVersionValue"), u"1.0.0.0"_s);
    EXPECT_EQ(form().link().updateUrl(), u"http://127.0.0.1:8080/lib/update_base/index.php"_s);
    EXPECT_EQ(form().link().identity().DatabaseVersion, QByteArray("532016"));
    // The label shows the full serial number, but the identity keeps only the bytes before the
    // first zero byte: 12 ab 00 ... 01 becomes the two bytes 12 ab.
    EXPECT_EQ(form().link().identity().SerialNumber, QByteArray("\x12\xab"));
    EXPECT_EQ(sim->waitForInfoRequests(2), 2) << "first contact: asked twice, the same answer both times";

    // Identified and present: ticks do nothing more.
    form().TimerTimer();
    // Read without waiting, since the count must stay where the first contact left it.
    EXPECT_EQ(sim->infoRequests(), 2);

    ASSERT_TRUE(sim->unplug());
    form().TimerTimer();
    EXPECT_EQ(form().statusText(), kNotConnected);
    EXPECT_FALSE(controlsEnabled());
    EXPECT_EQ(value("lModelValue"), u"Corvane 7X Pro"_s) << "the last identification stays shown";

    ASSERT_TRUE(sim->plugBack());
    form().TimerTimer();
    EXPECT_EQ(form().statusText(), kConnected);
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(sim->waitForInfoRequests(3), 3) << "identified again after plugging back: the same detector, asked once";
    EXPECT_TRUE(dialogs->boxes.isEmpty());
}

// Here no tick is made by hand: the timer's own signal has to reach the watch while waitFor runs
// the event loop.
TEST_F(DetectorWindow, TheTimerFindsTheDetectorByItself)
{
    start();
    form().timer()->start();
    EXPECT_TRUE(test::waitFor([&] { return form().statusText() == kConnected; }));
    EXPECT_TRUE(controlsEnabled());
}

TEST_F(DetectorWindow, TheIdleWatchRestsAndStillSeesTheDetectorGoAndComeBack)
{
    // Identified and idle, the window has nothing to tick for: it waits on
    // the port, which the detector's going wakes, and on the folder of the
    // named port. With the named port gone it waits on that folder alone,
    // which the port's return wakes.
    start();
    form().timer()->start();
    // Both conditions are needed. The status alone would be met while the timer still ticks, and
    // the timer alone says nothing about the identification.
    ASSERT_TRUE(test::waitFor([&] { return form().statusText() == kConnected && !form().timer()->isActive(); }))
        << "the watch kept ticking";
    // A few seconds of rest: the detector is asked nothing more.
    test::waitFor([] { return false; }, 2500);
    // The predicate above is never true, so the wait used up its whole 2500 ms with events
    // running. A watch that kept polling the detector would show up here as a third request.
    EXPECT_EQ(sim->infoRequests(), 2) << "the two requests of the first contact";
    EXPECT_FALSE(form().timer()->isActive());

    ASSERT_TRUE(sim->unplug());
    // Nothing calls TimerTimer() and the timer is stopped, so the change of status has to come
    // from the window being woken by the port.
    EXPECT_TRUE(test::waitFor([&] { return form().statusText() == kNotConnected; }));
    EXPECT_FALSE(controlsEnabled());
    EXPECT_TRUE(test::waitFor([&] { return !form().timer()->isActive(); })) << "resting on the port's folder";

    ASSERT_TRUE(sim->plugBack());
    EXPECT_TRUE(test::waitFor([&] { return form().statusText() == kConnected && !form().timer()->isActive(); }));
    EXPECT_EQ(sim->waitForInfoRequests(3), 3) << "the detector it knows: asked once";
    EXPECT_TRUE(dialogs->boxes.isEmpty());

    // An operation is watched by the tick again; once over, the watch rests.
    const QString file = writeFile(image("CORVANE-DB 1.2.26\n", 4096));
    dialogs->nextFile = file;
    // The click returns only when the transfer is over, which is why the status can be checked on
    // the next line without a wait.
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    EXPECT_EQ(form().statusText(), u"Файл с базой данных успешно загружен"_s);
    EXPECT_TRUE(test::waitFor([&] { return !form().timer()->isActive(); }));
    // Checked again after the timer has come to rest: the ticks in between must not replace the
    // result of the transfer with the plain connected status.
    EXPECT_EQ(form().statusText(), u"Файл с базой данных успешно загружен"_s);
}

// Runs the same checks for a detector that says nothing and for one that answers too briefly. Both
// have to end like an absent detector, with no box, since the watch would otherwise raise one
// again and again.
TEST_F(DetectorWindow, SilentOrShortAnswerLeavesWindowResponsiveAndUnidentified)
{
    for (const QString &fault : {u"--no-answer"_s, u"--short-answer"_s}) {
        SCOPED_TRACE(fault.toStdString());
        start({fault});
        bool timerRan = false;
        // Queued before the tick. The lambda writes to a local of this loop pass, so the wait at
        // the end of the body also lets it fire before that variable goes out of scope.
        QTimer::singleShot(0, [&] { timerRan = true; });
        form().TimerTimer(); // returns after the read time-out
        EXPECT_EQ(form().statusText(), kNotConnected);
        EXPECT_FALSE(controlsEnabled());
        EXPECT_FALSE(form().link().isConnected());
        EXPECT_TRUE(value("lModelValue").isEmpty());
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << "a failed answer is silent";
        EXPECT_TRUE(test::waitFor([&] { return timerRan; })) << "the event loop runs on";
    }
}

TEST_F(DetectorWindow, PortHeldByAnotherProgramGivesBoxAndStatus)
{
    start();
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int holder = ::open(QFile::encodeName(sim->link()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, not to the process, so this lock stands in the
    // way of another flock on the port even though the window lives in the same process. LOCK_NB
    // makes a failure show at once instead of hanging the test. Closing the descriptor below
    // releases the lock.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    form().TimerTimer();
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"Невозможно подключиться к COM порту."_s);
    EXPECT_EQ(dialogs->boxes[0].caption, u"Ошибка"_s);
    EXPECT_EQ(dialogs->boxes[0].icon, Frontend::Icon::Error);
    EXPECT_EQ(form().statusText(), u"Сбой в подключении к устройству"_s);
    EXPECT_FALSE(controlsEnabled());

    ::close(holder);
    form().TimerTimer();
    EXPECT_EQ(form().statusText(), kConnected) << "the next tick tries again";
}

// Sends a database and then a firmware image over the same connection and checks each from three
// sides: the stored bytes, the version shown afterwards, and the simulator's own journal of the
// transfer.
TEST_F(DetectorWindow, DatabaseAndFirmwareFilesArriveByteForByte)
{
    start();
    form().TimerTimer();
    ASSERT_EQ(form().statusText(), kConnected);

    // One transfer: the button to click, the file offered, the name the simulator stores it under,
    // and the label and status expected afterwards.
    struct Case
    {
        const char *button;
        QByteArray content;
        const char *storedAs;
        const char *label;
        QString shownAfter;
        QString status;
    };
    // The version in the tag is the one expected on the label after the transfer, 16.3.26 again
    // widened to 16.3.2026. Both sizes are odd, so no even packet size divides them and the last
    // packet would be part-filled, which gives the padding check something to look at.
    const Case cases[] = {
        {"bbtnLoadBaseGPS", image("CORVANE-DB 16.3.26\n", 200003), "database.bin", "lDatabaseVersionValue",
         u"16.3.2026"_s, u"Файл с базой данных успешно загружен"_s},
        {"bbtnLoadFirmware", image("CORVANE-FW 01.07\n", 99999), "firmware.bin", "lFirmwareVersionValue", u"01.07"_s,
         u"Файл прошивки успешно загружен"_s},
    };
    int transfers = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        dialogs->nextFile = writeFile(c.content);
        form().findChild<QPushButton *>(QString::fromLatin1(c.button))->click();
        EXPECT_FALSE(form().isBusy());
        EXPECT_EQ(form().statusText(), c.status);
        EXPECT_EQ(stored(QString::fromLatin1(c.storedAs)), c.content);
        EXPECT_EQ(value(c.label), c.shownAfter) << "identified again after the transfer";
        // The journal runs on across the cases, since both use one simulator: the first pass
        // expects one entry, the second two, and the last entry is the transfer just made.
        const QList<QJsonObject> journal = sim->waitForTransfers(++transfers);
        ASSERT_EQ(journal.size(), transfers);
        const QJsonObject transfer = journal.last();
        EXPECT_EQ(transfer.value(u"sha256"_s).toString(), test::sha256(c.content));
        EXPECT_TRUE(transfer.value(u"numbering_ok"_s).toBool());
        EXPECT_TRUE(transfer.value(u"length_ok"_s).toBool());
        EXPECT_TRUE(transfer.value(u"padding_ok"_s).toBool());
    }
    EXPECT_EQ(dialogs->fileDialogs, 2);
    EXPECT_TRUE(dialogs->boxes.isEmpty());
}

// Pokes at the controls from a timer that fires inside the click on the load button, while that
// click is still waiting for its transfer. The proof is in what did not happen: no second dialog,
// no closed window, no foreign bytes in the stored file.
TEST_F(DetectorWindow, CommandsDuringTransferDoNothing)
{
    // A detector that reads at 1 MB/s: a 600 kB database takes a while.
    start({u"--rate"_s, u"1000000"_s});
    form().TimerTimer();
    // At 1000000 bytes a second these 600000 bytes take about 0.6 s, room for up to some 120 pokes
    // at 5 ms each.
    const QByteArray content = image("CORVANE-DB 1.1.26\n", 600000);
    dialogs->nextFile = writeFile(content);

    int attempts = 0;
    bool sawBusy = false;
    QTimer poke;
    poke.setInterval(5);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        // Before the first byte Выход would cancel; from then on nothing
        // cuts the write off.
        if (!form().link().writing())
            return;
        sawBusy = true;
        ++attempts;
        for (const QString &name : kContentButtons)
            form().findChild<QPushButton *>(name)->click();
        form().findChild<QPushButton *>(u"bbExit"_s)->click();
        form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
        form().close();
    });
    poke.start();
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    poke.stop();

    // Guards the checks below: if no poke had landed during the write, they would pass without
    // having tested a thing.
    EXPECT_TRUE(sawBusy);
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(dialogs->fileDialogs, 1) << "no second file dialog while busy";
    EXPECT_TRUE(form().isVisible()) << "neither Выход nor the close box ended a transfer";
    // A command that got through to the port would have put its own bytes among the packets.
    EXPECT_EQ(stored(u"database.bin"_s), content);
    EXPECT_EQ(sim->waitForTransfers(1).size(), 1);
}

// A detector that restarts after new firmware is waited for, with a status
// saying so and "Отмена" beside the bar; Отмена and the close box end the
// wait at once, and nothing is written meanwhile.
TEST_F(DetectorWindow, RestartAfterFirmwareIsWaitedForUntilItComesBackOrIsStopped)
{
    const QString waiting = u"Ожидание перезапуска прибора…"_s;
    enum class During { Nothing, Cancel, Close };
    // How long the detector stays away, what the user does meanwhile, and the status the load has
    // to end with.
    struct Case
    {
        const char *what;
        QString seconds; // away for this long
        During during;
        QString status;
    };
    // Two seconds is an absence the program can sit out. In the other two cases the detector stays
    // away for 60, long enough that it is the click or the closing that ends the wait, not its
    // return.
    const Case cases[] = {
        {"comes back", u"2"_s, During::Nothing, u"Файл прошивки успешно загружен"_s},
        {"Отмена", u"60"_s, During::Cancel, u"Операция отменена"_s},
        {"the close box", u"60"_s, During::Close, u"Операция отменена"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({u"--restart-after-firmware"_s, c.seconds});
        form().TimerTimer();
        ASSERT_EQ(form().statusText(), kConnected);
        dialogs->nextFile = writeFile(image("CORVANE-FW 01.07\n", 30000));

        bool sawWaiting = false;
        bool cancelOffered = false;
        bool sawGone = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            // Looks for the disconnected status only on passes after the waiting text was first
            // seen, so one shown earlier does not count.
            sawGone = sawGone || (sawWaiting && form().statusText() == kNotConnected);
            // Lets the part below run once, at the first sight of the waiting text; later passes
            // only keep looking for the disconnected status.
            if (form().statusText() != waiting || sawWaiting)
                return;
            // Set before the click or the closing, so a pass of this timer that comes while they
            // are being handled does not repeat them.
            sawWaiting = true;
            auto *cancel = form().findChild<QPushButton *>(u"bbtnCancel"_s);
            cancelOffered = cancel->isVisible() && cancel->isEnabled();
            if (c.during == During::Cancel)
                cancel->click();
            else if (c.during == During::Close)
                form().close();
        });
        look.start();
        // The watch runs as it does in use: it sees the detector gone.
        form().timer()->start();
        // The whole load, wait for the restart included, runs inside this click; both timers fire
        // from within it. They are stopped right after, so the tick made by hand further down is
        // the only one then.
        form().findChild<QPushButton *>(u"bbtnLoadFirmware"_s)->click();
        form().timer()->stop();
        look.stop();

        EXPECT_TRUE(sawWaiting);
        EXPECT_TRUE(cancelOffered);
        EXPECT_FALSE(sawGone) << "the status keeps saying what the program waits for";
        EXPECT_EQ(form().statusText(), c.status);
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        EXPECT_FALSE(form().isBusy());
        // Closing during the wait really closes the window; after a cancel or a normal end it
        // stays open.
        EXPECT_EQ(form().isVisible(), c.during != During::Close);
        EXPECT_EQ(sim->journalOf("transfer").size(), 1) << "nothing written after the image";
        if (c.during == During::Nothing) {
            EXPECT_EQ(value("lFirmwareVersionValue"), u"01.07"_s) << "identified once it was back";
            EXPECT_TRUE(controlsEnabled());
            form().TimerTimer();
            EXPECT_EQ(form().statusText(), c.status) << "the watch takes it as the detector it knows";
        }
    }
}

// Covers the detector vanishing for good in the middle of a load. The transfer reports its own
// failure, then the identification that follows fails to open the port and reports that, so the
// status left standing belongs to the second failure.
TEST_F(DetectorWindow, UnplugMidTransferGivesOneBoxAndFailure)
{
    start({u"--unplug-after-packets"_s, u"100"_s});
    form().TimerTimer();
    // The image has to outlast the 100 packets after which the simulator unplugs: 300000 bytes do
    // so as long as a packet carries fewer than 3000.
    dialogs->nextFile = writeFile(image("x", 300000));
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();

    ASSERT_EQ(dialogs->boxes.size(), 2);
    EXPECT_EQ(dialogs->boxes[0].text, u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s);
    // The identification afterwards finds the detector gone, in its own way.
    EXPECT_EQ(dialogs->boxes[1].text, u"Невозможно подключиться к COM порту."_s);
    EXPECT_EQ(form().statusText(), u"Сбой в подключении к устройству"_s);
    EXPECT_FALSE(form().isBusy());
    const QList<QJsonObject> journal = sim->waitForTransfers(1);
    ASSERT_EQ(journal.size(), 1);
    const QJsonObject transfer = journal.last();
    // The transfer was never finished with its closing packet, and the simulator's journal says
    // so.
    EXPECT_FALSE(transfer.value(u"closed"_s).toBool());
    EXPECT_GE(transfer.value(u"packets"_s).toInt(), 100);
}

// The detector goes and returns while the failure box is still open, so the code behind the box
// resumes with a new connection under it. What is left of the old transfer must not be sent there.
TEST_F(DetectorWindow, ReplugInsideTheFailureBoxSendsNothingIntoTheNewConnection)
{
    start({u"--unplug-after-packets"_s, u"100"_s});
    form().TimerTimer();
    ASSERT_EQ(form().statusText(), kConnected);
    dialogs->nextFile = writeFile(image("CORVANE-FW 02.00\n", 300000));
    bool replugged = false;
    // Runs while the box is up. The first tick notices the loss, the port then comes back, and the
    // two ticks after it give the watch the chance to act on the new connection before the failed
    // load resumes.
    dialogs->onBox = [&] {
        // The user takes a while over the box; meanwhile the detector comes
        // back and the watch ticks.
        if (replugged)
            return;
        // Set first, so that a further box would not start the unplugged-and-back sequence again.
        replugged = true;
        form().TimerTimer();
        EXPECT_EQ(form().statusText(), kNotConnected);
        EXPECT_FALSE(controlsEnabled());
        ASSERT_TRUE(sim->plugBack());
        form().TimerTimer();
        form().TimerTimer();
    };
    form().findChild<QPushButton *>(u"bbtnLoadFirmware"_s)->click();
    // Without this the test could pass with the callback never run.
    ASSERT_TRUE(replugged);
    EXPECT_EQ(dialogs->boxes.size(), 1) << "the data-packet box only";
    EXPECT_EQ(form().statusText(), u"Сбой при загрузке файла прошивки"_s);
    // Counted before the last tick below: 2 + 1 + 1 = 4.
    EXPECT_EQ(sim->waitForInfoRequests(4), 4)
        << "identified before the transfer (twice: first contact), checked right before its first byte, "
           "identified once after (the detector it knows)";
    form().TimerTimer();
    EXPECT_EQ(form().statusText(), kConnected);

    // The new connection got the identification and nothing else: no
    // closing packet of a transfer it never saw, no stray frame.
    const QList<QJsonObject> transfers = sim->journalOf("transfer");
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_FALSE(transfers[0].value(u"closed"_s).toBool());
    // The two counts match only if the journalled frames are all information requests; one stray
    // frame would make the left side larger.
    EXPECT_EQ(sim->journalOf("frame").size(), sim->infoRequests()) << "no unknown frames";
}

// Takes two waits in turn, the watch waiting for an answer and a load waiting for a detector that
// stopped reading, and uses timers to look at the window from inside them.
TEST_F(DetectorWindow, WaitsOnTheDetectorKeepTheWindowAlive)
{
    // A silent detector: the watch's exchange waits for an answer that never
    // comes, with the window alive. No command may start on the port in it,
    // but "Выход" may, and ends the wait.
    start({u"--no-answer"_s});
    bool busyInside = false;
    // Starts at -1 so that a lambda that never ran can't be mistaken for one that saw no dialog.
    int fileDialogsInside = -1;
    // Due at once, but it can only fire when events are next handled, which is inside the wait of
    // the tick below. The form is its context, so the call is dropped if the form is destroyed
    // first.
    QTimer::singleShot(0, &form(), [&] {
        busyInside = form().isBusy();
        dialogs->nextFile = writeFile(image("", 100));
        // The controls are off until a detector is identified, and click() on a disabled button
        // does nothing. Switching them on by hand makes sure the load is refused because the port
        // is in use, not because the button is grey.
        form().setContentControlsEnabled(true);
        form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
        fileDialogsInside = dialogs->fileDialogs;
        form().findChild<QPushButton *>(u"bbExit"_s)->click();
    });
    form().TimerTimer();
    EXPECT_TRUE(busyInside) << "the exchange holds the port";
    EXPECT_EQ(fileDialogsInside, 0) << "no operation starts inside the watch's exchange";
    EXPECT_FALSE(form().isVisible()) << "Выход closed the window from inside the wait";
    EXPECT_FALSE(form().isBusy());
    // One request only: with no answer to the first, the second one of a first contact is not
    // sent.
    EXPECT_EQ(sim->waitForInfoRequests(1), 1);

    // A detector that stops reading: the transfer waits with the window
    // alive and ends with its failure box.
    start({u"--stall-after-packets"_s, u"50"_s});
    form().TimerTimer();
    ASSERT_EQ(form().statusText(), kConnected);
    dialogs->nextFile = writeFile(image("", 200000));
    bool ranDuringTheTransfer = false;
    // Fires 100 ms later, when the click below should be stuck in its transfer; the flag then
    // records both that the timer ran and that the form was busy.
    QTimer::singleShot(100, &form(), [&] { ranDuringTheTransfer = form().isBusy(); });
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    EXPECT_TRUE(ranDuringTheTransfer) << "timers ran while the transfer waited";
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s);
    EXPECT_EQ(form().statusText(), u"Ошибка при загрузке файла с базой данных"_s);
    EXPECT_FALSE(form().link().isConnected()) << "the identification afterwards failed; the watch will try again";
}

// Three loads on one connection: a dialog closed without a choice, a path that does not exist, and
// a proper file. The last shows that the two before it left nothing behind to block a load.
TEST_F(DetectorWindow, UnreadableFileAndCancelledDialog)
{
    start();
    form().TimerTimer();
    const int infoBefore = sim->waitForInfoRequests(2); // first contact: twice

    // An empty path stands for a file dialog the user cancelled.
    dialogs->nextFile.clear(); // cancelled
    form().findChild<QPushButton *>(u"bbtnLoadFirmware"_s)->click();
    EXPECT_EQ(form().statusText(), kConnected) << "a cancelled dialog changes nothing";
    EXPECT_EQ(sim->infoRequests(), infoBefore);

    dialogs->nextFile = files.filePath(u"no-such-file.bin"_s);
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].caption, applicationTitle());
    EXPECT_TRUE(dialogs->boxes[0].text.contains(u"no-such-file.bin"_s));
    EXPECT_FALSE(form().isBusy()) << "the busy flag must not stay set";
    // The status stays at the text set when the load began; no failure status follows the box.
    EXPECT_EQ(form().statusText(), u"Загрузка файла с базой данных в прибор"_s);
    EXPECT_EQ(sim->infoRequests(), infoBefore) << "no identification after an unreadable file";

    // The program is still usable.
    const QByteArray content = image("", 1234);
    dialogs->nextFile = writeFile(content);
    form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    EXPECT_EQ(stored(u"database.bin"_s), content);
}

// ---- corvane-cli against the simulator -------------------------------------

TEST(TerminalAgainstSimulator, InfoShowsTheSixLines)
{
    SimulatedDetector sim({u"--model"_s, u"4"_s, u"--db"_s, u"15.12.15"_s});
    ASSERT_TRUE(sim.ready());
    const CliRun run = runCli({u"--port"_s, sim.link(), u"info"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Looks for each line separately anywhere in the output, so their order is not checked.
    for (const QString &line : {u"Модель: Corvane 7X Nord"_s, u"Серийный номер: 0123456789abcdef01234567"_s,
                                u"Версия платы: 1.2"_s, u"Версия прошивки: 01.05"_s,
                                u"Версия базы данных: 15.12.2015"_s, u"Версия программы: 1.0.0.0"_s})
        EXPECT_TRUE(run.out.contains(line)) << line.toStdString() << "\n" << run.out.toStdString();
}

// Two ways to fail, a detector that does not answer and a port that does not exist, share one exit
// code; for the missing port the error text is checked as well.
TEST(TerminalAgainstSimulator, FailuresGiveExitCodeOne)
{
    SimulatedDetector silent({u"--no-answer"_s});
    ASSERT_TRUE(silent.ready());
    EXPECT_EQ(runCli({u"--port"_s, silent.link(), u"info"_s}).exitCode, 1);

    QTemporaryDir dir;
    // The folder is fresh and empty, so the path is sure not to exist.
    const CliRun absent = runCli({u"--port"_s, dir.filePath(u"nothing-here"_s), u"info"_s});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_TRUE(absent.err.contains(kNotConnected));
}

TEST(TerminalAgainstSimulator, LoadCommands)
{
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    QTemporaryDir dir;
    // Writes a file into the temporary folder and hands back its path, so it can stand directly in
    // an argument list.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        return test::writeFile(dir.filePath(name), bytes);
    };

    const QByteArray db = image("CORVANE-DB 2.4.26\n", 123457);
    const CliRun good = runCli({u"--port"_s, sim.link(), u"load-db"_s, write(u"db.bin"_s, db)});
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    // Progress and result go to the error stream, the identification made after the load to
    // standard output, so a script can read the versions without the messages.
    EXPECT_TRUE(good.err.contains(u"Загрузка файла с базой данных в прибор"_s));
    EXPECT_TRUE(good.err.contains(u"Файл с базой данных успешно загружен"_s));
    EXPECT_TRUE(good.out.contains(u"Версия базы данных: 2.4.2026"_s));
    QFile stored(sim.storedPath(u"database.bin"_s));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), db);

    // The file exists and can be read, so the refusal comes from its size alone, unlike the
    // missing file in the next run.
    const CliRun big = runCli({u"--port"_s, sim.link(), u"load-fw"_s, write(u"fw.bin"_s, image("", 2097149))});
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_TRUE(big.err.contains(u"Ошибка: Неправильный размер файла с прошивкой"_s));

    const CliRun missing = runCli({u"--port"_s, sim.link(), u"load-fw"_s, dir.filePath(u"absent.bin"_s)});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(u"absent.bin"_s));

    // Exit code 2 is kept for a wrong command line, 1 for a command that was understood but
    // failed.
    EXPECT_EQ(runCli({u"--port"_s, sim.link(), u"load-db"_s}).exitCode, 2) << "missing FILE is bad usage";
}

TEST(TerminalAgainstSimulator, UnplugDuringLoadFails)
{
    SimulatedDetector sim({u"--unplug-after-packets"_s, u"50"_s});
    ASSERT_TRUE(sim.ready());
    QTemporaryDir dir;
    QFile file(dir.filePath(u"db.bin"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // At 50 packets before the unplugging, 100000 bytes last long enough if a packet carries fewer
    // than 2000.
    file.write(image("", 100000));
    // Closing flushes QFile's buffer, so the whole image is on disk before the terminal program
    // reads it.
    file.close();
    const CliRun run = runCli({u"--port"_s, sim.link(), u"load-db"_s, file.fileName()});
    EXPECT_EQ(run.exitCode, 1);
    // The terminal program has no boxes: the text the window shows in one and the status line both
    // arrive on the error stream.
    EXPECT_TRUE(run.err.contains(u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s));
    EXPECT_TRUE(run.err.contains(u"Ошибка при загрузке файла с базой данных"_s));
}

} // namespace
