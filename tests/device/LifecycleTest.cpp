// The detector's course after a write, over real pseudo-terminals: a port
// the system still lists while it has hung up, and a close that never waits
// for a request left unread.
#include "device/DeviceLink.h"
#include "device/FakeSysfs.h"
#include "device/OperationGuard.h"
#include "device/PosixSerialTransport.h"
#include "content/FileFlows.h"

#include "PtyPair.h"
#include "RecordingFrontend.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingFrontend;

namespace {

const QString kAwaitingAnswer = u"Ожидание ответа прибора…"_s;
const QString kAwaitingRestart = u"Ожидание перезапуска прибора…"_s;

// A detector flashing its new firmware stays listed and silent, then leaves
// USB and comes back. The system may go on listing its tty for a moment
// after the device hung it up: the hang-up is what tells that it went, and
// the port is opened anew for the detector that comes back. (A port still
// listed but taken for one that is there would be asked on its dead
// descriptor until the time runs out.)
TEST(Lifecycle, ADetectorThatHangsUpWhileStillListedIsLookedForAnew)
{
    QTemporaryDir dev;
    test::FakeSysfs sysfs;
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    test::SimulatedDetector sim({u"--flash-silently"_s, u"2"_s, u"--restart-after-firmware"_s, u"1"_s},
                                dev.filePath(u"ttyACM0"_s));
    ASSERT_TRUE(sim.ready());
    RecordingFrontend frontend;
    DeviceLink link(frontend, std::make_unique<SysfsPortEnumerator>(sysfs.root(), dev.path()),
                    std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s,
                    QCoreApplication::applicationFilePath());
    // The restart takes three seconds; a link that kept asking the dead
    // descriptor would fail at this limit instead.
    link.setConfirmTimeLimit(15000);
    link.watchTick();
    ASSERT_TRUE(link.isConnected());
    QTemporaryDir dir;
    const QString file = test::writeFile(dir.filePath(u"fw.bin"_s), test::taggedImage("CORVANE-FW 01.07", 6000));

    SendOutcome outcome;
    {
        const OperationGuard operation(link);
        outcome = loadContentFile(link, firmwareFileKind(), file);
    }
    EXPECT_EQ(outcome, SendOutcome::Sent) << frontend.statuses.join(u" | "_s).toStdString();
    EXPECT_TRUE(frontend.statuses.contains(kAwaitingAnswer)) << "silent while it flashes";
    EXPECT_TRUE(frontend.statuses.contains(kAwaitingRestart)) << "then away";
    EXPECT_EQ(link.identity().FirmwareVersion, QByteArray("01.07"));
    EXPECT_EQ(link.detectorState(), DeviceLink::DetectorState::Confirmed);
    EXPECT_EQ(sim.journalOf("transfer").size(), 1);
}

// A request left unread in the output queue never holds up a close: what
// the driver still holds for the device is dropped (on a USB serial port a
// close would wait the tty's closing wait for it, up to 30 s), and so is
// what a write that failed left there. A pseudo-terminal shows an empty
// queue whatever was written; the port here reports what a USB driver
// would still hold: every frame written, unless the device read on.
class CountedDrops : public PosixSerialTransport
{
public:
    using PosixSerialTransport::PosixSerialTransport;
    int drops = 0;
    bool asUsb = true;
    qint64 held = 0;

    bool writeFrame(const char *data, int size) override
    {
        const bool ok = PosixSerialTransport::writeFrame(data, size);
        held += ok ? size : 0;
        return ok;
    }

protected:
    qint64 outputQueued() const override { return asUsb ? held : PosixSerialTransport::outputQueued(); }
    void discardOutput() override
    {
        ++drops;
        PosixSerialTransport::discardOutput();
    }
};

TEST(Lifecycle, AClosedPortDropsWhatTheDriverStillHolds)
{
    const QByteArray request = QByteArray("info") + QByteArray(60, '\0');
    QByteArray closing(64, '\0');
    closing.replace(0, 8, QByteArray::fromHex("47ffffff00000002"));
    struct Case
    {
        const char *what;
        QList<QByteArray> frames;
        bool asUsb;
        bool drained; // the device read everything (a write's drain saw it)
        bool stall;   // the device stops reading: the write runs out of time
        bool dropped;
    };
    const Case cases[] = {
        {"an identification request", {request}, true, false, false, true},
        {"two requests", {request, request}, true, false, false, true},
        {"a request after a write's closing packet", {closing, request}, true, false, false, true},
        {"a write's closing packet, drained", {request, closing}, true, true, false, false},
        {"a write that ran out of time", {closing}, true, false, true, true},
        {"nothing (the port opened again between two writes)", {}, true, false, false, false},
        {"a request on a pseudo-terminal (its queue shows empty)", {request}, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::PtyPair pty;
        ASSERT_TRUE(pty.isValid());
        CountedDrops port(200);
        port.asUsb = c.asUsb;
        ASSERT_TRUE(port.open(pty.slavePath()));
        ASSERT_TRUE(port.configure());
        if (c.stall) {
            // Nobody reads the other side: once the pty's buffer is full the
            // write waits, then fails.
            const QByteArray filler(64, 'x');
            while (port.writeFrame(filler.constData(), 64)) {
            }
        }
        for (const QByteArray &frame : c.frames)
            (void)port.writeFrame(frame.constData(), int(frame.size()));
        if (c.drained)
            port.held = 0;
        port.close();
        EXPECT_EQ(port.drops > 0, c.dropped);
    }
}

// A prompt's frames, then the port opened and closed again without a byte
// (the next prompt failed its check), then opened for the next prompt and
// closed after its request: the first prompt's tail, unread yet by a slow
// device, is still there for it.
TEST(Lifecycle, AReopenedPortDoesNotDropTheTailOfAnEarlierWrite)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    QByteArray closing(64, '\0');
    closing.replace(0, 8, QByteArray::fromHex("53ffffff00000002"));
    PosixSerialTransport port(200);
    ASSERT_TRUE(port.open(pty.slavePath()));
    ASSERT_TRUE(port.configure());
    ASSERT_TRUE(port.writeFrame(closing.constData(), 64));
    port.close();
    for (int reopen = 0; reopen < 2; ++reopen) {
        ASSERT_TRUE(port.open(pty.slavePath()));
        ASSERT_TRUE(port.configure());
        port.close();
    }
    // Opened for the next prompt, whose identification request goes out,
    // then closed before an answer (a signal, "Отмена").
    const QByteArray request = QByteArray("info") + QByteArray(60, '\0');
    ASSERT_TRUE(port.open(pty.slavePath()));
    ASSERT_TRUE(port.configure());
    ASSERT_TRUE(port.writeFrame(request.constData(), 64));
    port.close();
    EXPECT_EQ(pty.readMaster(256, 1000), closing + request) << "the device side lost the frame or the request";
}

} // namespace
