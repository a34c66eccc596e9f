// The device link over real ports: an operation bound to the detector it
// began with, against the detector simulator, and the watch and the
// identification over a pseudo-terminal.
#include "DeviceLinkFixture.h"
#include "PtyPair.h"
#include "SimulatedDetector.h"

#include "content/FileFlows.h"
#include "device/OperationGuard.h"
#include "device/PosixSerialTransport.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// An operation writes only into the detector it began with: the one the link
// had identified when the operation took the link. Unplugged and another
// device plugged in on the same port before the first byte, nothing is
// written into that one.
TEST(LinkBoundToItsDetector, FileGoesOnlyIntoTheDetectorTheLoadBeganWith)
{
    struct Case
    {
        const char *what;
        std::optional<QStringList> newcomer; // none: the detector stays
    };
    const Case cases[] = {
        {"unchanged", std::nullopt},
        {"another model", QStringList{u"--model"_s, u"7"_s}},
        {"another serial number", QStringList{u"--serial"_s, u"00000000000000000000beef"_s}},
        {"a device that does not answer", QStringList{u"--no-answer"_s}},
        {"a board that echoes", QStringList{u"--board"_s, u"echo"_s}},
        {"a board that talks unasked", QStringList{u"--board"_s, u"chatty"_s}},
        {"a board that answers 24 bytes", QStringList{u"--board"_s, u"junk24"_s}},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(u"fw.bin"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(6000, 'f'));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::SimulatedDetector first;
        ASSERT_TRUE(first.ready());
        RecordingFrontend frontend;
        DeviceLink link(frontend, std::make_unique<ConfiguredPortEnumerator>(first.link()),
                        std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s, thisProgram());
        ASSERT_TRUE(link.FindDevicePort());
        ASSERT_TRUE(link.IdentifyDevice());
        std::unique_ptr<test::SimulatedDetector> newcomer;
        SendOutcome outcome = SendOutcome::Cancelled;
        {
            const OperationGuard operation(link);
            if (c.newcomer) {
                ASSERT_TRUE(first.unplug());
                newcomer = std::make_unique<test::SimulatedDetector>(*c.newcomer, first.link());
                ASSERT_TRUE(newcomer->ready());
            }
            outcome = loadContentFile(link, firmwareFileKind(), file);
        }
        if (!newcomer) {
            EXPECT_EQ(outcome, SendOutcome::Sent);
            EXPECT_TRUE(frontend.boxes.isEmpty());
            const QList<QJsonObject> transfers = first.waitForTransfers(1);
            ASSERT_EQ(transfers.size(), 1);
            EXPECT_TRUE(transfers[0].value(u"closed"_s).toBool());
            continue;
        }
        EXPECT_EQ(outcome, SendOutcome::Failed);
        EXPECT_EQ(frontend.boxes, (QList<RecordingFrontend::Box>{
                                      {DeviceWrite::detectorChangedText(), u"Ошибка"_s, Frontend::Icon::Error}}));
        EXPECT_TRUE(frontend.statuses.contains(DeviceWrite::detectorChangedStatus()));
        EXPECT_GE(newcomer->waitForInfoRequests(1), 1) << "asked who it is before the first byte";
        EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty()) << "nothing written into it";
        // One reading of the journal: the simulator may still be adding an
        // answered request to it.
        const QStringList frames = newcomer->frames();
        EXPECT_EQ(frames, QStringList(frames.size(), u"info"_s)) << "only asked";
        EXPECT_TRUE(first.journalOf("transfer").isEmpty());
        EXPECT_FALSE(link.isConnected()) << "the watch identifies what is on the port now";
    }
}

// The same operations over a real pseudo-terminal.

class PtyLinkTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pty.isValid()); }

    PtyPair pty;
    RecordingFrontend frontend;
    DeviceLink link{frontend, std::make_unique<ConfiguredPortEnumerator>(pty.slavePath()),
                    std::make_unique<PosixSerialTransport>(), u"http://updates.test"_s, thisProgram()};
};

TEST_F(PtyLinkTest, WatchIdentifiesTheDetector)
{
    // First contact: two requests, the same answer to each.
    PtyDetector detector(pty, answerPro(), 2);
    link.watchTick();
    EXPECT_EQ(detector.request(), infoRequest());
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.comPortName(), pty.slavePath());
    EXPECT_EQ(link.identity(),
              (DeviceIdentity{3, "SERIAL000001", "15122015", "01.05", "1.2", QDate(2015, 12, 15), answerPro()}));
    EXPECT_EQ(frontend.statuses, QStringList({kConnected}));
}

TEST_F(PtyLinkTest, SilentOrShortAnswerFailsWithoutAMessage)
{
    ASSERT_TRUE(link.FindDevicePort());
    for (const QByteArray &answer : {QByteArray(), answerPro().left(23)}) {
        PtyDetector detector(pty, answer);
        EXPECT_FALSE(link.IdentifyDevice()) << answer.size();
        EXPECT_EQ(detector.request(), infoRequest());
    }
    EXPECT_TRUE(frontend.boxes.isEmpty());
    EXPECT_TRUE(frontend.statuses.isEmpty());
    EXPECT_EQ(link.identity(), DeviceIdentity());
    EXPECT_TRUE(link.updateUrl().isEmpty());
}

TEST(PtyLink, SearchedDetectorSilentForAMomentIsAskedAgain)
{
    // Only boards that never answered are passed over until plugged back:
    // the detector itself, busy after a transfer, is asked on the next tick.
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    RecordingFrontend frontend;
    auto enumerator = std::make_unique<ListEnumerator>();
    enumerator->records = {{kDetector.hardwareId, pty.slavePath()}};
    DeviceLink link(frontend, std::move(enumerator), std::make_unique<PosixSerialTransport>(),
                    u"http://updates.test"_s, thisProgram());
    {
        PtyDetector detector(pty, answerPro(), 2);
        link.watchTick();
        EXPECT_EQ(detector.request(), infoRequest());
    }
    ASSERT_TRUE(link.isConnected());
    {
        PtyDetector busy(pty, QByteArray());
        EXPECT_FALSE(link.IdentifyDevice()) << "the identification after a transfer";
        EXPECT_EQ(busy.request(), infoRequest());
    }
    {
        PtyDetector busy(pty, QByteArray());
        link.watchTick();
        EXPECT_EQ(busy.request(), infoRequest());
    }
    EXPECT_FALSE(link.isConnected());
    {
        PtyDetector back(pty, answerPro());
        link.watchTick();
        EXPECT_EQ(back.request(), infoRequest());
    }
    EXPECT_TRUE(link.isConnected());
}

TEST(PtyLink, MissingPortShowsTheErrorAndStatus)
{
    RecordingFrontend frontend;
    auto enumerator = std::make_unique<ListEnumerator>();
    enumerator->records = {{kDetector.hardwareId, u"/dev/corvane-test-no-such-tty"_s}};
    DeviceLink link(frontend, std::move(enumerator), std::make_unique<PosixSerialTransport>(),
                    u"http://updates.test"_s, thisProgram());
    link.watchTick();
    EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox}));
    EXPECT_EQ(frontend.statuses, QStringList({kLinkFailed}));
    EXPECT_FALSE(link.isConnected());
}

} // namespace
