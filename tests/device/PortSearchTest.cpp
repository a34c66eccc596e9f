// The port search over fake sysfs trees and the simulators: several
// candidates on the detector's USB ID, a port named by hand and what may be
// published on it, and when the watch may rest.
#include "TestUtil.h"
#include "device/DeviceLink.h"
#include "device/FakeSysfs.h"
#include "device/PosixSerialTransport.h"

#include "RecordingFrontend.h"
#include "SimulatedDetector.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingFrontend;

namespace {

const QString kNotConnected = u"Устройство не подключено"_s;
const QString kConnected = u"Устройство подключено"_s;
const QString kLinkFailed = u"Сбой в подключении к устройству"_s;
const RecordingFrontend::Box kOpenFailedBox{u"Невозможно подключиться к COM порту."_s, u"Ошибка"_s,
                                            Frontend::Icon::Error};

// The test binary carries the project's version, as the program file does.
QString thisProgram()
{
    return QCoreApplication::applicationFilePath();
}

// A port named by hand is a path: another device may be published there
// (a new link, a new device node) while the detector it led to stays open.
// The resting watch hears of it through the path's folder and asks the
// newcomer.
TEST(NamedPort, AnotherDevicePublishedOnThePathIsAskedWhileTheOldOneStaysOpen)
{
    struct Case
    {
        const char *what;
        QStringList newcomer;
        bool detector;
    };
    const Case cases[] = {
        {"another detector", {u"--model"_s, u"1"_s, u"--serial"_s, u"00000000000000000000beef"_s}, true},
        {"a board that echoes", {u"--board"_s, u"echo"_s}, false},
        {"a board that answers 24 bytes", {u"--board"_s, u"junk24"_s}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::SimulatedDetector first;
        ASSERT_TRUE(first.ready());
        RecordingFrontend frontend;
        DeviceLink link(frontend, std::make_unique<ConfiguredPortEnumerator>(first.link()),
                        std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s, thisProgram());
        link.watchTick();
        ASSERT_TRUE(link.isConnected());
        DeviceLink::WatchRest rest = link.watchRest();
        ASSERT_TRUE(rest.possible);
        EXPECT_FALSE(rest.occasionalTicks);
        ASSERT_GE(rest.changesHandle, 0) << "the path's folder is watched";
        pollfd changes{rest.changesHandle, POLLIN, 0};
        EXPECT_EQ(::poll(&changes, 1, 0), 0) << "nothing to say while nothing changes";

        test::SimulatedDetector newcomer(c.newcomer, first.link());
        ASSERT_TRUE(newcomer.ready());
        EXPECT_EQ(::poll(&changes, 1, 10000), 1) << "the resting watch wakes";
        link.watchTick();
        EXPECT_EQ(link.isConnected(), c.detector);
        if (c.detector) {
            EXPECT_EQ(link.identity().ModelCode, 1);
            EXPECT_EQ(frontend.statuses.constLast(), kConnected);
        } else {
            EXPECT_EQ(frontend.statuses.constLast(), kNotConnected);
            newcomer.waitForInfoRequests(1);
            {
                const QStringList frames = newcomer.frames(); // one reading of the journal
                EXPECT_EQ(frames, QStringList(frames.size(), u"info"_s));
            }
        }
        EXPECT_EQ(first.infoRequests(), 2) << "the old one is not asked again after its first contact";
        EXPECT_TRUE(frontend.boxes.isEmpty());
    }
}

// Many boards share the detector's USB ID (0483:5740): the search asks each
// candidate who it is, in order, and takes the first that answers.


// The start-up schedule's clock, stopped where the test puts it.
struct StoppedClock
{
    qint64 now = 0;
    AskedPorts::Clock clock()
    {
        return [this] { return now; };
    }
};

TEST(SeveralCandidates, WatchTakesTheFirstThatAnswersAndGivesASilentBoardItsStartUpOnly)
{
    QTemporaryDir dev; // where the fake tree's /dev/NAME are
    test::FakeSysfs sysfs;
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    sysfs.addAcm(u"ttyACM1"_s, u"1-2"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    test::SimulatedDetector board({u"--no-answer"_s}, dev.filePath(u"ttyACM0"_s));
    test::SimulatedDetector detector({u"--model"_s, u"4"_s}, dev.filePath(u"ttyACM1"_s));
    ASSERT_TRUE(board.ready());
    ASSERT_TRUE(detector.ready());
    RecordingFrontend frontend;
    DeviceLink link(frontend, std::make_unique<SysfsPortEnumerator>(sysfs.root(), dev.path()),
                    std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s, thisProgram());
    StoppedClock time;
    link.setAskClock(time.clock());

    for (int i = 0; i < 3; ++i)
        link.watchTick();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.comPortName(), dev.filePath(u"ttyACM1"_s));
    EXPECT_EQ(link.identity().ModelCode, 4);
    EXPECT_EQ(frontend.statuses, QStringList({kConnected}));
    EXPECT_TRUE(frontend.boxes.isEmpty());
    board.waitForInfoRequests(1);
    EXPECT_EQ(board.frames(), QStringList({u"info"_s})) << "one request, nothing more";
    EXPECT_EQ(detector.waitForInfoRequests(2), 2) << "first contact: twice";

    // The detector goes. The silent board does not stand in for it; while it
    // may still be starting up it is asked again when its time comes, and
    // only then.
    ASSERT_TRUE(detector.unplug());
    sysfs.unplug(u"ttyACM1"_s);
    link.watchTick();
    link.watchTick();
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(frontend.statuses, QStringList({kConnected, kNotConnected}));
    EXPECT_EQ(board.frames(), QStringList({u"info"_s})) << "its next time has not come";
    // Well past its start-up: asked once more, and silent for this plug.
    time.now += 20000;
    link.watchTick();
    board.waitForInfoRequests(2);
    for (int i = 0; i < 3; ++i)
        link.watchTick();
    EXPECT_EQ(board.frames(), QStringList({u"info"_s, u"info"_s}));
    EXPECT_EQ(frontend.statuses, QStringList({kConnected, kNotConnected, kNotConnected, kNotConnected, kNotConnected}))
        << "no candidate left: the detector is absent";

    // The board unplugged and plugged back between two ticks, under the same
    // name: a new plug, asked anew.
    ASSERT_TRUE(board.unplug());
    ASSERT_TRUE(board.plugBack());
    link.watchTick();
    board.waitForInfoRequests(3);
    link.watchTick();
    link.watchTick();
    EXPECT_EQ(board.frames(), QStringList({u"info"_s, u"info"_s, u"info"_s}));
    EXPECT_FALSE(link.isConnected());

    // The detector back: found behind the board, which is not asked before
    // its time.
    ASSERT_TRUE(detector.plugBack());
    sysfs.plug(u"ttyACM1"_s);
    link.watchTick();
    link.watchTick();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(frontend.statuses.constLast(), kConnected);
    EXPECT_EQ(detector.waitForInfoRequests(3), 3) << "the detector it knows: once";
    EXPECT_EQ(board.frames(), QStringList({u"info"_s, u"info"_s, u"info"_s}));
    EXPECT_TRUE(frontend.boxes.isEmpty());
}

TEST(SeveralCandidates, SearchTellsWhatBecameOfEachPort)
{
    QTemporaryDir dev;
    test::FakeSysfs sysfs;
    const QStringList names{u"ttyACM0"_s, u"ttyACM1"_s, u"ttyACM2"_s, u"ttyACM3"_s, u"ttyACM4"_s};
    for (int i = 0; i < names.size(); ++i)
        sysfs.addAcm(names[i], u"1-%1"_s.arg(i + 1), u"0483"_s, u"5740"_s, u"0200"_s);
    sysfs.addUsbSerial(u"ttyUSB0"_s, u"1-9"_s, u"1a86"_s, u"7523"_s, u"0264"_s);
    test::SimulatedDetector held({}, dev.filePath(names[0]));
    test::SimulatedDetector board({u"--no-answer"_s}, dev.filePath(names[1]));
    test::SimulatedDetector echo({u"--board"_s, u"echo"_s}, dev.filePath(names[2]));
    test::SimulatedDetector detector({u"--model"_s, u"4"_s}, dev.filePath(names[3]));
    test::SimulatedDetector later({}, dev.filePath(names[4]));
    for (const test::SimulatedDetector *device : {&held, &board, &echo, &detector, &later})
        ASSERT_TRUE(device->ready());
    // Another program has the first one open.
    PosixSerialTransport otherProgram;
    ASSERT_TRUE(otherProgram.open(held.link()));

    RecordingFrontend frontend;
    DeviceLink link(frontend, std::make_unique<SysfsPortEnumerator>(sysfs.root(), dev.path()),
                    std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s, thisProgram());
    StoppedClock time;
    link.setAskClock(time.clock());
    QList<PortState> ports;
    ASSERT_TRUE(link.FindDetector(&ports));
    using State = PortState::State;
    const QList<std::pair<QString, State>> expected = {
        {dev.filePath(names[0]), State::InUse},         {dev.filePath(names[1]), State::NoAnswer},
        {dev.filePath(names[2]), State::NotDetector},   {dev.filePath(names[3]), State::Detector},
        {dev.filePath(names[4]), State::DetectorFirst}, {dev.filePath(u"ttyUSB0"_s), State::OtherDevice},
    };
    QList<std::pair<QString, State>> got;
    for (const PortState &port : ports)
        got.append({port.record.portPath, port.state});
    EXPECT_EQ(got, expected);
    ASSERT_EQ(ports.size(), expected.size());
    EXPECT_EQ(ports[0].openError, corvane::test::shown("DeviceTexts", "in use by another program"));
    EXPECT_GT(ports[1].askAgainInMs, 0) << "just plugged in: it may be starting up";
    EXPECT_LE(ports[1].askAgainInMs, 8000);
    EXPECT_EQ(ports[2].askAgainInMs, -1) << "it answered: it is not starting up";
    EXPECT_EQ(ports[3].identity.ModelCode, 4);
    EXPECT_EQ(ports[3].display.model, u"Corvane 7X Nord"_s);
    EXPECT_EQ(link.comPortName(), detector.link());
    EXPECT_TRUE(link.openError().isEmpty()) << "a held port is passed over when the detector answered";
    EXPECT_TRUE(frontend.boxes.isEmpty());
    EXPECT_TRUE(frontend.statuses.isEmpty());
    board.waitForInfoRequests(1);
    echo.waitForInfoRequests(2);
    EXPECT_EQ(board.frames(), QStringList({u"info"_s}));
    EXPECT_EQ(echo.frames(), QStringList({u"info"_s, u"info"_s})) << "two answers that are not a detector's";
    EXPECT_TRUE(held.frames().isEmpty());
    EXPECT_TRUE(later.frames().isEmpty());

    // Without the detector, the held port is what is shown: it may be the
    // detector, in another program's hands. The silent board is not asked
    // before its time, the echoing one not at all.
    ASSERT_TRUE(detector.unplug());
    sysfs.unplug(names[3]);
    ASSERT_TRUE(later.unplug());
    sysfs.unplug(names[4]);
    ports.clear();
    EXPECT_FALSE(link.FindDetector(&ports));
    EXPECT_EQ(link.comPortName(), held.link());
    EXPECT_EQ(link.openError(), corvane::test::shown("DeviceTexts", "in use by another program"));
    EXPECT_TRUE(link.openBusy());
    EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox}));
    EXPECT_EQ(frontend.statuses, QStringList({kLinkFailed}));
    ASSERT_EQ(ports.size(), 4);
    EXPECT_EQ(ports[1].state, State::NoAnswer);
    EXPECT_GT(ports[1].askAgainInMs, 0);
    EXPECT_EQ(ports[2].state, State::NotDetector);
    EXPECT_EQ(board.frames(), QStringList({u"info"_s}));
    EXPECT_EQ(echo.frames(), QStringList({u"info"_s, u"info"_s}));
}


TEST(SeveralCandidates, FirstPortThatCannotBeOpenedIsTheOneNamed)
{
    // Two candidates and neither opens: one held by another program, one
    // whose device node is gone. What is shown is the first one's port and
    // cause, in either order.
    for (const bool heldFirst : {true, false}) {
        SCOPED_TRACE(heldFirst ? "held, then gone" : "gone, then held");
        QTemporaryDir dev;
        test::FakeSysfs sysfs;
        const QStringList names{u"ttyACM0"_s, u"ttyACM1"_s};
        for (int i = 0; i < names.size(); ++i)
            sysfs.addAcm(names[i], u"1-%1"_s.arg(i + 1), u"0483"_s, u"5740"_s, u"0200"_s);
        const QString heldName = heldFirst ? names[0] : names[1];
        const QString goneName = heldFirst ? names[1] : names[0];
        test::SimulatedDetector held({}, dev.filePath(heldName));
        ASSERT_TRUE(held.ready());
        PosixSerialTransport otherProgram;
        ASSERT_TRUE(otherProgram.open(held.link()));

        RecordingFrontend frontend;
        DeviceLink link(frontend, std::make_unique<SysfsPortEnumerator>(sysfs.root(), dev.path()),
                        std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s, thisProgram());
        QList<PortState> ports;
        EXPECT_FALSE(link.FindDetector(&ports));
        ASSERT_EQ(ports.size(), 2);
        EXPECT_EQ(ports[0].record.portPath, dev.filePath(names[0]));
        EXPECT_EQ(ports[heldFirst ? 0 : 1].state, PortState::State::InUse);
        EXPECT_EQ(ports[heldFirst ? 1 : 0].state, PortState::State::CannotOpen);
        EXPECT_NE(ports[0].openError, ports[1].openError);

        EXPECT_EQ(link.comPortName(), dev.filePath(names[0]));
        EXPECT_EQ(link.openError(), ports[0].openError);
        EXPECT_EQ(link.openBusy(), heldFirst);
        EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox}));
        EXPECT_EQ(frontend.statuses, QStringList({kLinkFailed}));
        EXPECT_FALSE(QFile::exists(dev.filePath(goneName)));
        EXPECT_TRUE(held.frames().isEmpty());
    }
}

// A search whose change handle is a pipe the test holds.
class WatchedSysfs : public SysfsPortEnumerator
{
public:
    using SysfsPortEnumerator::SysfsPortEnumerator;
    int changesHandle() const override { return handle; }
    bool missesChanges() const override { return misses; }
    int handle = -1;
    bool misses = true;
};

TEST(WatchRest, OnlyWhenNothingIsLeftToAskAndTheDetectorIsIdle)
{
    int changes[2];
    ASSERT_EQ(::pipe(changes), 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(changes[0]);
        ::close(changes[1]);
    });
    QTemporaryDir dev;
    test::FakeSysfs sysfs;
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    test::SimulatedDetector board({u"--no-answer"_s}, dev.filePath(u"ttyACM0"_s));
    ASSERT_TRUE(board.ready());
    auto enumerator = std::make_unique<WatchedSysfs>(sysfs.root(), dev.path());
    enumerator->handle = changes[0];
    RecordingFrontend frontend;
    DeviceLink link(frontend, std::move(enumerator), std::make_unique<PosixSerialTransport>(),
                    u"http://updates.test"_s, thisProgram());
    StoppedClock time;
    link.setAskClock(time.clock());

    // A candidate not yet asked: tick.
    EXPECT_FALSE(link.watchRest().possible);
    // Asked and silent, but just plugged in: it is asked again when its time
    // comes, so the ticks go on.
    link.watchTick();
    EXPECT_FALSE(link.watchRest().possible);
    // Its start-up over, asked a last time: nothing left to ask; wait for
    // the system's news, with a rare tick in case it never comes.
    time.now += 20000;
    link.watchTick();
    DeviceLink::WatchRest rest = link.watchRest();
    EXPECT_TRUE(rest.possible);
    EXPECT_TRUE(rest.occasionalTicks);
    EXPECT_EQ(rest.changesHandle, changes[0]);
    EXPECT_EQ(rest.portHandle, -1);

    // The detector comes: a candidate to ask, so tick; once identified and
    // idle, wait on its port as well.
    sysfs.addAcm(u"ttyACM1"_s, u"1-2"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    test::SimulatedDetector detector({}, dev.filePath(u"ttyACM1"_s));
    ASSERT_TRUE(detector.ready());
    EXPECT_FALSE(link.watchRest().possible);
    link.watchTick();
    ASSERT_TRUE(link.isConnected());
    rest = link.watchRest();
    EXPECT_TRUE(rest.possible);
    EXPECT_FALSE(rest.occasionalTicks);
    EXPECT_GE(rest.portHandle, 0);
    EXPECT_EQ(rest.changesHandle, changes[0]);

    // Its port hung up while the system still lists it: tick until the
    // watch sees it gone, then rest again.
    ASSERT_TRUE(detector.unplug());
    EXPECT_FALSE(link.watchRest().possible);
    sysfs.unplug(u"ttyACM1"_s);
    link.watchTick();
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(link.watchRest().possible);
    board.waitForInfoRequests(2);
    EXPECT_EQ(board.frames(), QStringList({u"info"_s, u"info"_s})) << "the silent board: once, and once more";
}

TEST(WatchRest, NoOccasionalTicksWhereTheChangesCannotBeMissed)
{
    int changes[2];
    ASSERT_EQ(::pipe(changes), 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(changes[0]);
        ::close(changes[1]);
    });
    QTemporaryDir dev;
    test::FakeSysfs sysfs;
    for (const bool misses : {true, false}) {
        SCOPED_TRACE(misses);
        auto enumerator = std::make_unique<WatchedSysfs>(sysfs.root(), dev.path());
        enumerator->handle = changes[0];
        enumerator->misses = misses;
        RecordingFrontend frontend;
        DeviceLink link(frontend, std::move(enumerator), std::make_unique<PosixSerialTransport>(),
                        u"http://updates.test"_s, thisProgram());
        link.watchTick();
        const DeviceLink::WatchRest rest = link.watchRest();
        EXPECT_TRUE(rest.possible);
        EXPECT_EQ(rest.occasionalTicks, misses) << "where udevd runs, its events are enough";
    }
}

} // namespace
