// The port search and the watch against the simulators: other boards on the
// detector's USB ID (0483:5740) before the detector, a detector that answers
// only some seconds after it is plugged in, a detector plugged in while the
// window rests, and another device published on a port named by hand. Both
// front ends: the window offscreen, and corvane-cli, which searches a fake
// tree as the machine's own (see SystemPorts.h).
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "device/FakeSysfs.h"
#include "device/SystemPorts.h"

#include "app/TMainForm.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "update/AccountStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

const QString kConnected = u"Устройство подключено"_s;
const QString kNotConnected = u"Устройство не подключено"_s;
const QString kDatabaseDone = u"Файл с базой данных успешно загружен"_s;
// Also the marker by which the Terminal test picks the JSON state it expects: a row whose
// `portsSays` equals this string must report "not-detector", any other row "no-answer".
const QString kNotADetector = u"другое устройство (его ответ не похож на ответ прибора)"_s;

// Counts the journal's transfers that are marked closed. An entry without the mark reads as false,
// so a transfer that was begun but not ended does not count.
int closedTransfers(const SimulatedDetector &device)
{
    int closed = 0;
    for (const QJsonObject &transfer : device.journalOf("transfer"))
        closed += transfer.value(u"closed"_s).toBool() ? 1 : 0;
    return closed;
}

// The window offscreen on a port search of the test's choosing, its watch
// driven by hand unless the test lets the timer run.
std::unique_ptr<TMainForm> window(std::function<std::unique_ptr<PortEnumerator>()> search, const QString &server,
                                  const std::shared_ptr<RecordingDialogs> &dialogs, const QString &port = {})
{
    // Removed before the form is built, so that settings left by an earlier window in this process
    // cannot influence this one. It does not matter if the file is not there.
    QFile::remove(AccountStore::defaultSettingsPath());
    TMainForm::Options options;
    options.startupPauseMs = 0;
    options.dialogs = dialogs;
    options.serverBase = server;
    options.port = port;
    // The form may call the search again for as long as it lives, so whatever the callable
    // captures by reference (fake tree, device folder, pipe) must be declared before the form and
    // outlive it.
    options.portSearch = std::move(search);
    auto form = std::make_unique<TMainForm>(options);
    form->show();
    return form;
}

// ---------------------------------------------------------------------------
// Another board on ttyACM0, the detector on ttyACM1.

struct Board
{
    // Also becomes the last part of the test's name, so it must be unique among the rows and hold
    // only letters, digits and underscores.
    const char *name;
    QStringList args;
    QString portsSays; // what `ports` says of it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Board. Without it a failing row would be printed as raw bytes.
void PrintTo(const Board &board, std::ostream *out)
{
    *out << board.name;
}

// The first three rows answer with something that is no detector's answer; the last says nothing
// at all. The search has to get past both kinds, and `ports` words them differently.
const Board kBoards[] = {
    {"echo", {u"--board"_s, u"echo"_s}, kNotADetector},
    {"chatty", {u"--board"_s, u"chatty"_s}, kNotADetector},
    {"junk24", {u"--board"_s, u"junk24"_s}, kNotADetector},
    {"silent", {u"--no-answer"_s}, u"не ответил"_s},
};

// Puts two simulated devices into one fake tree, the wrong one first, and offers a new database on
// the server. Both front ends then have to reach the second device while the first sees no more
// than the identification request.
class BoardBeforeTheDetector : public ::testing::TestWithParam<Board>
{
protected:
    void SetUp() override
    {
        // The two entries differ only in port name and USB path, so nothing in the tree tells the
        // board from the detector; only the answer to "info" can. The port names must match the
        // links the simulators publish in `dev` below.
        sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
        sysfs.addAcm(u"ttyACM1"_s, u"1-2"_s, u"0483"_s, u"5740"_s, u"0200"_s);
        board = std::make_unique<SimulatedDetector>(GetParam().args, dev.filePath(u"ttyACM0"_s));
        detector = std::make_unique<SimulatedDetector>(QStringList(), dev.filePath(u"ttyACM1"_s));
        ASSERT_TRUE(board->ready());
        ASSERT_TRUE(detector->ready());
        ASSERT_TRUE(server.ready());
        server.setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 300000));
    }

    // The detector took the new database; the board got the identification
    // request and nothing else.
    void checkOnlyTheDetectorWasWritten()
    {
        // Reads the journal once without waiting, so callers first wait for the transfer to appear
        // there.
        EXPECT_EQ(closedTransfers(*detector), 1);
        EXPECT_FALSE(board->frames().isEmpty()) << "the board was asked first";
        {
            const QStringList frames = board->frames(); // one reading of the journal
            // The expected list is made as long as the one read, so each entry has to be "info".
            // An empty list would pass too, which is why the check above requires at least one
            // frame.
            EXPECT_EQ(frames, QStringList(frames.size(), u"info"_s)) << "only \"info\" reached it";
        }
    }

    // Members are destroyed in reverse order: the simulators go first, while the folder holding
    // their links and the fake tree still exist.
    QTemporaryDir dev;
    FakeSysfs sysfs;
    SimulatedServer server;
    std::unique_ptr<SimulatedDetector> board;
    std::unique_ptr<SimulatedDetector> detector;
};

TEST_P(BoardBeforeTheDetector, Window)
{
    auto dialogs = std::make_shared<RecordingDialogs>();
    const auto form = window([this] { return std::make_unique<SysfsPortEnumerator>(sysfs.root(), dev.path()); },
                             server.base(), dialogs);
    // With the timer stopped, the one call below is the only pass of the watch: it has to ask the
    // board, turn it down and go on to the detector before it returns, since the status is checked
    // at once.
    form->timer()->stop();
    form->TimerTimer();
    ASSERT_EQ(form->statusText(), kConnected);
    EXPECT_EQ(form->link().comPortName(), dev.filePath(u"ttyACM1"_s));
    EXPECT_EQ(form->link().shown().model, u"Corvane 7X Pro"_s);

    // The click returns only when the update is over, so the status can be read on the next line
    // without waiting.
    form->findChild<QPushButton *>(u"bbtnLoadBaseFromInet"_s)->click();
    EXPECT_TRUE(form->statusText().contains(kDatabaseDone)) << form->statusText().toStdString();
    EXPECT_TRUE(dialogs->boxes.isEmpty());
    // The result is not needed here; the wait lets the detector's journal catch up before the
    // transfers are counted.
    detector->waitForTransfers(1);
    checkOnlyTheDetectorWasWritten();
}

TEST_P(BoardBeforeTheDetector, Terminal)
{
    if (!canMakeSystemPorts())
        GTEST_SKIP() << "the machine's ports are faked in a mount namespace, which needs root and a system that "
                        "allows it (unshare --mount)";
    QTemporaryDir home;
    // The wrapper makes the fake tree and `dev` stand in for the machine's own, which is why the
    // output below names /dev/ttyACM0 and not a path in the temporary folder. The three runs share
    // one home.
    const CliRunner cli = CliRunner()
                              .wrappedIn(systemPortsWrapper(sysfs, dev.path()))
                              .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                              .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                              .timeout(120000);

    // No port is named, so the command has to search. It succeeds because one of the two ports is
    // a detector; with none answering it exits with 1, as the starting detector's test shows.
    const CliRun ports = cli.run({u"ports"_s});
    EXPECT_EQ(ports.exitCode, 0) << ports.err.toStdString();
    const QStringList lines = ports.out.split(u'\n', Qt::SkipEmptyParts);
    // One line for each port, in the order of the tree. A leading "* " marks the port chosen as
    // the detector, two spaces any other.
    ASSERT_EQ(lines.size(), 2) << ports.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"  /dev/ttyACM0"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(GetParam().portsSays)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"* /dev/ttyACM1"_s)) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(u"прибор: Corvane 7X Pro"_s)) << lines[1].toStdString();

    const CliRun json = cli.run({u"ports"_s, u"--json"_s});
    const QJsonObject object = QJsonDocument::fromJson(json.stdOut).object();
    EXPECT_EQ(object.value(u"detector"_s).toString(), u"/dev/ttyACM1"_s);
    // Relies on ttyACM0 being listed first. If the array or the key were absent this would be an
    // empty string and the comparison below would fail.
    const QString boardState = object.value(u"ports"_s).toArray().at(0).toObject().value(u"state"_s).toString();
    EXPECT_EQ(boardState, GetParam().portsSays == kNotADetector ? u"not-detector"_s : u"no-answer"_s);

    // Again without --port: the update has to find the detector by itself, past the board, before
    // it writes anything.
    const CliRun update = cli.run({u"--server"_s, server.base(), u"update-db"_s});
    EXPECT_EQ(update.exitCode, 0) << update.err.toStdString();
    EXPECT_TRUE(update.err.contains(kDatabaseDone)) << update.err.toStdString();
    detector->waitForTransfers(1);
    checkOnlyTheDetectorWasWritten();
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardBeforeTheDetector, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<Board> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A detector still starting up when it is plugged in: silent to "info" for
// its first 5 seconds.

const QStringList kSlowStart{u"--answer-after"_s, u"5"_s};

// Its journal: asked while it was starting up, then answered, on one plug.
void checkFoundOnItsFirstPlug(const SimulatedDetector &detector)
{
    const QList<QJsonObject> asked = detector.journalOf("frame");
    // Two entries at least, so that the first and the last are different requests: one met with
    // silence, one answered.
    ASSERT_GE(asked.size(), 2);
    EXPECT_FALSE(asked.first().value(u"answered"_s).toBool());
    EXPECT_TRUE(asked.last().value(u"answered"_s).toBool());
    // A simulator that had been plugged in again would have a second "plugged" event, and the
    // detector might then have been found only because of the replug.
    int plugs = 0;
    for (const QJsonObject &event : detector.journalOf("event"))
        plugs += event.value(u"event"_s).toString() == u"plugged"_s;
    EXPECT_EQ(plugs, 1) << "found without a replug";
}

TEST(StartingDetector, TheWatchFindsItWithoutAReplug)
{
    QTemporaryDir dev;
    FakeSysfs sysfs;
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    SimulatedDetector detector(kSlowStart, dev.filePath(u"ttyACM0"_s));
    ASSERT_TRUE(detector.ready());
    auto dialogs = std::make_shared<RecordingDialogs>();
    // The watch's own timer, as on a desk.
    const auto form = window([&] { return std::make_unique<SysfsPortEnumerator>(sysfs.root(), dev.path()); },
                             u"http://127.0.0.1:1"_s, dialogs);
    // The limit leaves ample room beyond the 5 silent seconds for the watch to ask again at its
    // own pace.
    EXPECT_TRUE(waitFor([&] { return form->statusText() == kConnected; }, 30000)) << form->statusText().toStdString();
    // The status can change before the journal is read, so wait until both requests are in it; the
    // check below needs at least two.
    detector.waitForInfoRequests(2);
    checkFoundOnItsFirstPlug(detector);
    EXPECT_TRUE(dialogs->boxes.isEmpty());
}

TEST(StartingDetector, TheTerminalWaitsForItAndPortsSaysWhen)
{
    {
        // This detector lives only in the inner block. Both `ports` runs must fall within its 5
        // silent seconds, and the `info` run further down gets a fresh one whose silence and
        // journal start anew.
        SimulatedDetector detector(kSlowStart);
        ASSERT_TRUE(detector.ready());
        const CliRun ports = runCli({u"--port"_s, detector.link(), u"ports"_s});
        EXPECT_EQ(ports.exitCode, 1);
        EXPECT_TRUE(ports.out.contains(u"не ответил; повторный запрос через "_s)) << ports.out.toStdString();
        const CliRun json = runCli({u"--port"_s, detector.link(), u"ports"_s, u"--json"_s});
        const QJsonObject port =
            QJsonDocument::fromJson(json.stdOut).object().value(u"ports"_s).toArray().at(0).toObject();
        EXPECT_EQ(port.value(u"state"_s).toString(), u"no-answer"_s) << json.stdOut.constData();
        // A missing key reads as 0, so the lower bound also proves that the field is there. The
        // upper bound is the longest step of the 1, 2, 4 and 8 second schedule.
        EXPECT_GE(port.value(u"askAgainIn"_s).toInt(), 1) << json.stdOut.constData();
        EXPECT_LE(port.value(u"askAgainIn"_s).toInt(), 8) << json.stdOut.constData();
    }
    SimulatedDetector detector(kSlowStart);
    ASSERT_TRUE(detector.ready());
    // A single command has to outlast the silence: it keeps asking until the detector answers,
    // which the journal then confirms.
    const CliRun info = runCli({u"--port"_s, detector.link(), u"info"_s});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(u"Модель: Corvane 7X Pro"_s)) << info.out.toStdString();
    checkFoundOnItsFirstPlug(detector);
}

TEST(StartingDetector, ASilentPortIsGivenUpOnceItsStartUpIsOver)
{
    // A port that never answers: asked while it may be starting up, then
    // the command says so, well within a minute.
    SimulatedDetector silent({u"--no-answer"_s});
    ASSERT_TRUE(silent.ready());
    const CliRun info = runCli({u"--port"_s, silent.link(), u"info"_s});
    EXPECT_TRUE(info.finished);
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(info.err.contains(u"не ответил"_s)) << info.err.toStdString();
    const int asked = silent.waitForInfoRequests(2);
    EXPECT_GE(asked, 2);
    // The schedule gives four requests; the bound allows one more, but not a command that asks
    // without pause.
    EXPECT_LE(asked, 5) << "about 1, 2, 4 and 8 seconds after it appeared";
}

// ---------------------------------------------------------------------------
// The resting window.

// A search of a fake tree whose change handle is a pipe the test writes
// to, as the port monitor's socket turns readable.
class MonitoredSysfs : public SysfsPortEnumerator
{
public:
    // The handle is borrowed: this class never closes it, since each search the window makes may
    // build a new enumerator on the same pipe.
    MonitoredSysfs(const QString &root, const QString &devDir, int handle, bool misses)
        : SysfsPortEnumerator(root, devDir)
        , m_handle(handle)
        , m_misses(misses)
    {
    }
    // Empties the pipe before looking at the tree. Unread bytes would keep the handle readable and
    // wake the window again and again; news that comes during the look stays in the pipe and
    // brings another one. The loop ends only because the pipe is non-blocking, so an empty one
    // makes read return -1.
    QList<PortRecord> enumerate() const override
    {
        char news[64];
        while (::read(m_handle, news, sizeof news) > 0) {
        }
        return SysfsPortEnumerator::enumerate();
    }
    int changesHandle() const override { return m_handle; }
    // Decides how the window rests: true leaves a slow tick running as a fallback, false stops the
    // timer altogether.
    bool missesChanges() const override { return m_misses; }

private:
    int m_handle;
    bool m_misses;
};

TEST(RestingWindow, ADetectorPluggedInIsSeenThroughTheChangesNotAtTheNextTick)
{
    // Where udevd runs the window does not tick at all while it rests;
    // elsewhere it ticks every 30 seconds. Either way a plug is seen when
    // the system tells of it.
    for (const bool misses : {false, true}) {
        SCOPED_TRACE(misses ? "without udevd" : "with udevd");
        int changes[2];
        // Non-blocking for the draining loop in enumerate(); close-on-exec keeps both ends out of
        // the programs the test starts.
        ASSERT_EQ(::pipe2(changes, O_NONBLOCK | O_CLOEXEC), 0);
        QTemporaryDir dev;
        FakeSysfs sysfs;
        auto dialogs = std::make_shared<RecordingDialogs>();
        auto form = window(
            [&] { return std::make_unique<MonitoredSysfs>(sysfs.root(), dev.path(), changes[0], misses); },
            u"http://127.0.0.1:1"_s, dialogs);
        QTimer *timer = form->timer();
        const auto resting = [&] { return !timer->isActive() || timer->interval() == 30000; };
        ASSERT_TRUE(waitFor([&] { return form->statusText() == kNotConnected && resting(); }, 10000))
            << "the window never came to rest";
        EXPECT_EQ(timer->isActive(), misses) << "a tick now and then only where changes may be missed";
        // Connected only once the window is at rest, so the ticks of its start-up are not counted.
        int ticks = 0;
        QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });

        // The order matters: the tree entry and an answering device must both be in place before
        // the byte is written, because the news is used up by the first look and would otherwise
        // find nothing.
        sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
        SimulatedDetector detector({}, dev.filePath(u"ttyACM0"_s));
        ASSERT_TRUE(detector.ready());
        ASSERT_EQ(::write(changes[1], "+", 1), 1);
        EXPECT_TRUE(waitFor([&] { return form->statusText() == kConnected; }, 20000))
            << form->statusText().toStdString();
        EXPECT_EQ(ticks, 0) << "found by a tick, not by the news";
        // The window goes before the pipe is closed; otherwise it would still watch a descriptor
        // whose number the next round's pipe may get.
        form.reset();
        ::close(changes[0]);
        ::close(changes[1]);
    }
}

TEST(RestingWindow, AnotherDeviceOnTheNamedPortIsAskedWhileTheOldOneStaysOpen)
{
    struct Case
    {
        const char *what;
        QStringList newcomer;
        // What the window shows once the newcomer has been asked: a second detector keeps it
        // connected, a board that is none disconnects it, although the first detector is still
        // alive.
        QString status;
    };
    const Case cases[] = {
        {"another detector", {u"--model"_s, u"4"_s}, kConnected},
        {"a board that echoes", {u"--board"_s, u"echo"_s}, kNotConnected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDetector first;
        ASSERT_TRUE(first.ready());
        auto dialogs = std::make_shared<RecordingDialogs>();
        const auto form = window({}, u"http://127.0.0.1:1"_s, dialogs, first.link());
        ASSERT_TRUE(waitFor([&] { return form->statusText() == kConnected; }, 10000));
        // With the timer stopped, no tick is pending that could come upon the newcomer by chance.
        ASSERT_TRUE(waitFor([&] { return !form->timer()->isActive(); }, 10000)) << "the window rests";

        // Published where the first one is, while the first stays alive and open.
        SimulatedDetector newcomer(c.newcomer, first.link());
        ASSERT_TRUE(newcomer.ready());
        // Waited for before the status, because the window already says connected from the first
        // detector and the status alone would prove nothing in the first case.
        EXPECT_TRUE(waitFor([&] { return newcomer.infoRequests() >= 1; }, 20000)) << "the newcomer was never asked";
        EXPECT_TRUE(waitFor([&] { return form->statusText() == c.status; }, 10000))
            << form->statusText().toStdString();
        if (c.status == kConnected) {
            // Model 4 was given to the newcomer alone, so this shows that the link now belongs to
            // it and not to the first detector.
            EXPECT_EQ(form->link().identity().ModelCode, 4);
        } else {
            {
                const QStringList frames = newcomer.frames(); // one reading of the journal
                EXPECT_EQ(frames, QStringList(frames.size(), u"info"_s));
            }
        }
        // The first detector still has its old connection open, so a request sent there by mistake
        // would raise this count above 2.
        EXPECT_EQ(first.infoRequests(), 2) << "its first contact's two requests, nothing more";
        EXPECT_TRUE(dialogs->boxes.isEmpty());
    }
}

} // namespace
