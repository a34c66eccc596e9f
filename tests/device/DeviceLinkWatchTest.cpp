// The device link's connection watch over a fake transport: plugs and
// unplugs, failed identifications and open errors, and the ticks that land
// while a message box is open or a transfer runs.
#include "TestUtil.h"
#include "DeviceLinkFixture.h"

#include "content/FileFlows.h"
#include "device/OperationGuard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

TEST_F(DeviceLinkTest, WatchWhileAbsentRepeatsEveryTick)
{
    ports->records = {kOther};
    for (int i = 0; i < 3; ++i)
        link.watchTick();
    EXPECT_EQ(frontend.statuses, QStringList({kNotConnected, kNotConnected, kNotConnected}));
    EXPECT_EQ(controls, QList<bool>({false, false, false}));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(fake->calls(), QStringList({u"close"_s, u"close"_s, u"close"_s}))
        << "nothing is opened; a port left open is closed";
}

TEST_F(DeviceLinkTest, WatchLifecyclePlugUnplugReplug)
{
    ports->records = {kDetector};
    fake->queueAnswer(answerPro());
    fake->queueAnswer(answerPro());
    link.watchTick();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(frontend.statuses, QStringList({kConnected}));
    EXPECT_EQ(controls, QList<bool>({true}));
    EXPECT_EQ(link.identity().ModelCode, 3);

    const QStringList callsSoFar = fake->calls();
    link.watchTick();
    link.watchTick();
    EXPECT_EQ(fake->calls(), callsSoFar) << "identified and present: nothing to do";
    EXPECT_EQ(frontend.statuses.size(), 1);
    EXPECT_EQ(controls.size(), 1);

    ports->records = {};
    link.watchTick();
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(frontend.statuses.constLast(), kNotConnected);
    EXPECT_EQ(controls, QList<bool>({true, false}));
    EXPECT_EQ(link.identity().ModelCode, 3) << "unplugging keeps the last identity";
    EXPECT_EQ(link.updateUrl(), kUpdateUrl);

    // Back on another port, another detector.
    ports->records = {kOther, {kDetector.hardwareId, u"/dev/ttyACM2"_s}};
    fake->queueAnswer(answerNord());
    fake->queueAnswer(answerNord());
    link.watchTick();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.comPortName(), u"/dev/ttyACM2"_s);
    EXPECT_EQ(fake->openedPath(), u"/dev/ttyACM2"_s);
    EXPECT_EQ(link.identity().ModelCode, 4);
    EXPECT_EQ(frontend.statuses.constLast(), kConnected);
    EXPECT_EQ(controls, QList<bool>({true, false, true}));
    EXPECT_EQ(identified.size(), 2);
}

TEST_F(DeviceLinkTest, WatchRetriesAFailedIdentificationEveryTick)
{
    ports->records = {kDetector};
    link.watchTick();  // silent detector
    link.watchTick();
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(frontend.statuses.isEmpty());
    EXPECT_TRUE(controls.isEmpty());
    EXPECT_EQ(fake->frames(), QList({infoRequest(), infoRequest()}));

    fake->queueAnswer(answerPro());
    fake->queueAnswer(answerPro());
    link.watchTick();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(frontend.statuses, QStringList({kConnected}));
}

TEST_F(DeviceLinkTest, WatchShowsTheOpenErrorOncePerAppearance)
{
    ports->records = {kDetector};
    fake->setOpenFails(true);
    for (int i = 0; i < 3; ++i)
        link.watchTick();
    EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox})) << "one box, not one a second";
    EXPECT_EQ(frontend.statuses, QStringList({kLinkFailed, kLinkFailed, kLinkFailed}))
        << "the status line keeps the failure";
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(controls.isEmpty());
    EXPECT_EQ(link.openError(), corvane::test::shown("DeviceTexts", "cannot be opened"));

    // Unplugged and plugged back: a new appearance, a new box.
    ports->records = {};
    link.watchTick();
    ports->records = {kDetector};
    link.watchTick();
    link.watchTick();
    EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox, kOpenFailedBox}));

    // Once it opens, a later failure is a new story too.
    fake->setOpenFails(false);
    fake->queueAnswer(answerPro());
    fake->queueAnswer(answerPro());
    link.watchTick();
    ASSERT_TRUE(link.isConnected());
    EXPECT_TRUE(link.openError().isEmpty());
    fake->setOpenFails(true);
    EXPECT_FALSE(link.IdentifyDevice());
    link.watchTick();
    EXPECT_EQ(frontend.boxes.size(), 4) << "the operation's own box, then the watch's";
}

TEST_F(DeviceLinkTest, TickInsideAMessageBoxReturnsAtOnce)
{
    ports->records = {kDetector};
    fake->setOpenFails(true);
    int nestedTicks = 0;
    frontend.insideMessageBox = [&] {
        // The box's own event loop delivers timer ticks. Only the first box
        // nests, so that a missing guard shows as extra boxes, not as a crash.
        if (frontend.boxes.size() > 1)
            return;
        for (int i = 0; i < 3; ++i, ++nestedTicks)
            link.watchTick();
    };
    link.watchTick();
    EXPECT_EQ(nestedTicks, 3);
    EXPECT_EQ(frontend.boxes.size(), 1) << "no pile of boxes";
    EXPECT_EQ(frontend.statuses, QStringList({kLinkFailed}));

    // Once the box is gone, the next tick runs in full again.
    frontend.insideMessageBox = nullptr;
    link.watchTick();
    EXPECT_EQ(frontend.statuses, QStringList({kLinkFailed, kLinkFailed}));
}

// Where a watch tick can land during a transfer, and what the detector does
// meanwhile: the transfer owns the port from its open to its closing packet.
TEST_F(DeviceLinkTest, WatchDuringATransferNeverTouchesThePort)
{
    enum class Lands { InThePumping, InsideTheFailureBox, AfterTheTransfer };
    enum class Detector { Gone, GoneAndBack };
    struct Case
    {
        const char *what;
        Lands lands;
        Detector detector;
    };
    const Case cases[] = {
        {"pumping, gone", Lands::InThePumping, Detector::Gone},
        {"pumping, gone and back", Lands::InThePumping, Detector::GoneAndBack},
        {"failure box, gone", Lands::InsideTheFailureBox, Detector::Gone},
        {"failure box, gone and back", Lands::InsideTheFailureBox, Detector::GoneAndBack},
        {"after, gone", Lands::AfterTheTransfer, Detector::Gone},
        {"after, gone and back", Lands::AfterTheTransfer, Detector::GoneAndBack},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(u"fw.bin"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(600, 'f')); // ten data packets
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFrontend shown;
        auto *port = new FakeSerialTransport;
        auto *found = new ListEnumerator;
        found->records = {kDetector};
        DeviceLink fresh(shown, std::unique_ptr<PortEnumerator>(found), std::unique_ptr<SerialTransport>(port),
                         u"http://updates.test"_s, thisProgram());
        // A detector that never comes back is not waited for long here.
        fresh.setConfirmTimeLimit(300);
        port->answerEveryInfo(answerPro());
        fresh.watchTick();
        ASSERT_TRUE(fresh.isConnected());
        const qsizetype before = port->calls().size();

        const auto ticks = [&] {
            found->records = {};
            fresh.watchTick();
            if (c.detector == Detector::GoneAndBack) {
                found->records = {kDetector};
                port->answerEveryInfo(answerNord()); // another detector in its place
                fresh.watchTick();
                fresh.watchTick();
            }
        };
        if (c.lands == Lands::InThePumping) {
            port->waitBeforeWriteNumber(port->writeAttempts() + 5);
            shown.insidePump = ticks;
        } else if (c.lands == Lands::InsideTheFailureBox) {
            port->failWriteNumber(port->writeAttempts() + 5);
            shown.insideMessageBox = ticks;
        }
        {
            const OperationGuard operation(fresh);
            loadContentFile(fresh, firmwareFileKind(), file);
        }

        // The transfer: open, settings, the detector's identity checked, then
        // the data and the closing packet in one run of writes, with nothing
        // between them; after it, the detector is only asked who it is.
        EXPECT_EQ(port->calls().mid(before, 7),
                  QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s, u"purge"_s, u"write"_s,
                               u"read 24 1000"_s, u"write"_s}));
        const QList<QByteArray> frames = port->frames();
        const auto closing = std::find_if(frames.cbegin(), frames.cend(), [](const QByteArray &frame) {
            return frame.left(8) == QByteArray::fromHex("50ffffff00000258");
        });
        ASSERT_NE(closing, frames.cend()) << "the closing packet went, also after a failed data packet";
        const qsizetype closingAt = closing - frames.cbegin();
        for (const QByteArray &frame : frames.mid(3, closingAt - 3))
            EXPECT_EQ(frame.at(0), 'P') << "no foreign frame inside the transfer";
        for (const QByteArray &frame : frames.mid(closingAt + 1))
            EXPECT_TRUE(frame.startsWith("info")) << "nothing but the identification after it";
        // Nothing confirmed a write that another detector answered, or that
        // nobody answered.
        if (c.lands != Lands::AfterTheTransfer) {
            EXPECT_FALSE(shown.statuses.contains(firmwareFileKind().successStatus));
        }

        if (c.lands == Lands::AfterTheTransfer) {
            EXPECT_TRUE(fresh.isConnected());
            EXPECT_TRUE(shown.statuses.contains(firmwareFileKind().successStatus));
            ticks();
        } else {
            EXPECT_FALSE(fresh.isConnected()) << "the watch saw it gone meanwhile";
        }
        const qsizetype after = port->calls().size();
        fresh.watchTick(); // the first tick after the operation
        const QStringList afterwards = port->calls().mid(after);
        if (c.detector == Detector::Gone) {
            EXPECT_TRUE(afterwards.isEmpty() || afterwards == QStringList({u"close"_s}))
                << "a gone detector's port is closed, once it is free";
            EXPECT_FALSE(fresh.isConnected());
            EXPECT_EQ(shown.statuses.constLast(), kNotConnected);
            EXPECT_FALSE(fresh.transport().isOpen());
        } else {
            EXPECT_TRUE(fresh.isConnected()) << "identified again once the operation is over";
            EXPECT_EQ(fresh.identity().ModelCode, 4) << "the detector in its place";
            EXPECT_EQ(shown.statuses.constLast(), kConnected);
        }
    }
}

} // namespace
