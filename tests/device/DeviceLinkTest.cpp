#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/DevicePacket.h"
#include "device/FakeSerialTransport.h"
#include "device/PosixSerialTransport.h"

#include "InfoAnswer.h"
#include "PtyPair.h"
#include "RecordingFrontend.h"
#include "SimulatedDetector.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::InfoAnswer;
using corvane::test::PtyDetector;
using corvane::test::PtyPair;
using corvane::test::RecordingFrontend;

namespace {

const QString kNotConnected = u"Устройство не подключено"_s;
const QString kConnected = u"Устройство подключено"_s;
const QString kLinkFailed = u"Сбой в подключении к устройству"_s;
const RecordingFrontend::Box kOpenFailedBox{u"Невозможно подключиться к COM порту."_s, u"Ошибка"_s,
                                            Frontend::Icon::Error};
const QString kUpdateUrl = u"http://updates.test/lib/update_base/index.php"_s;

const PortRecord kDetector{u"USB\\VID_0483&PID_5740&REV_0200"_s, u"/dev/ttyACM1"_s};
const PortRecord kOther{u"USB\\VID_1A86&PID_7523&REV_0264"_s, u"/dev/ttyUSB0"_s};

QByteArray infoRequest()
{
    const DevicePacket packet = makeInfoRequest();
    return QByteArray(packet.data(), packet.size());
}

// A Pro (model 3), serial "SERIAL000001", database 15.12.2015, firmware 01.05, board 1.2.
QByteArray answerPro()
{
    return InfoAnswer().bytes();
}
// A Nord (model 4), database 5.3.2016, firmware 02.00, board 2.0.
QByteArray answerNord()
{
    return InfoAnswer().model(4).serial("NORD00000007").database(5, 3, 16).firmware("0200").plate(2, 0).bytes();
}

class ListEnumerator : public PortEnumerator
{
public:
    QList<PortRecord> records;
    QList<PortRecord> enumerate() const override { return records; }
};

// The test binary carries the project's version, as the program file does.
QString thisProgram()
{
    return QCoreApplication::applicationFilePath();
}

class DeviceLinkTest : public ::testing::Test
{
protected:
    explicit DeviceLinkTest(QString programPath = thisProgram())
        : link(frontend, std::unique_ptr<PortEnumerator>(ports), std::unique_ptr<SerialTransport>(fake),
               u"http://updates.test/"_s, std::move(programPath))
    {
        QObject::connect(&link, &DeviceLink::identified, &link,
                         [this](const DeviceIdentity &identity, const IdentityDisplay &display) {
                             identified.append({identity, display});
                         });
        QObject::connect(&link, &DeviceLink::contentControlsEnabled, &link,
                         [this](bool enabled) { controls.append(enabled); });
    }

    bool identifyAsPro()
    {
        fake->queueAnswer(answerPro());
        return link.IdentifyDevice();
    }

    RecordingFrontend frontend;
    ListEnumerator *ports = new ListEnumerator;
    FakeSerialTransport *fake = new FakeSerialTransport;
    DeviceLink link;
    QList<std::pair<DeviceIdentity, IdentityDisplay>> identified;
    QList<bool> controls;
};

TEST_F(DeviceLinkTest, FindDevicePortAndPresence)
{
    ports->records = {kOther, kDetector};
    EXPECT_TRUE(link.IsDevicePresent());
    EXPECT_TRUE(link.comPortName().isEmpty()) << "presence alone stores nothing";
    EXPECT_TRUE(link.FindDevicePort());
    EXPECT_EQ(link.comPortName(), u"/dev/ttyACM1"_s);

    ports->records = {kOther};
    EXPECT_FALSE(link.IsDevicePresent());
    EXPECT_FALSE(link.FindDevicePort());
    EXPECT_TRUE(link.comPortName().isEmpty()) << "a failed search clears the name";
    EXPECT_TRUE(fake->calls().isEmpty());
}

TEST_F(DeviceLinkTest, OpenComPortClosesThenOpens)
{
    ports->records = {kDetector};
    ASSERT_TRUE(link.FindDevicePort());
    EXPECT_TRUE(link.OpenComPort());
    EXPECT_TRUE(link.OpenComPort());
    EXPECT_EQ(fake->calls(), QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"close"_s,
                                          u"open /dev/ttyACM1"_s}));
    EXPECT_TRUE(link.transport().isOpen());
    EXPECT_TRUE(frontend.boxes.isEmpty());

    fake->setOpenFails(true);
    EXPECT_FALSE(link.OpenComPort());
    EXPECT_FALSE(link.transport().isOpen());
    EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox}));
    EXPECT_TRUE(frontend.statuses.isEmpty()) << "the status line is the caller's";
}

TEST_F(DeviceLinkTest, PortNamesThatCannotBeAPathFailLikeAMissingPort)
{
    const QString names[] = {
        QString(),                                   // nothing found
        u"/dev/tty"_s + QChar(u'\0') + u"ACM0"_s,    // would open a different path
        u"/dev/"_s + QString(5000, u'x'),            // beyond the system's path limit
    };
    for (const QString &name : names) {
        ports->records = {{kDetector.hardwareId, name}};
        link.FindDevicePort();
        frontend.boxes.clear();
        EXPECT_FALSE(link.OpenComPort()) << name.size();
        EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox})) << name.size();
        EXPECT_FALSE(fake->calls().join(u'|').contains(u"open"_s)) << "nothing is opened";
    }
}

TEST_F(DeviceLinkTest, IdentifyDeviceExchangeAndResult)
{
    ports->records = {kDetector};
    ASSERT_TRUE(link.FindDevicePort());
    EXPECT_TRUE(link.updateUrl().isEmpty());
    ASSERT_TRUE(identifyAsPro());

    // The answer, then a short quiet time in which nothing more may come.
    EXPECT_EQ(fake->calls(), QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s, u"purge"_s, u"write"_s,
                                          u"read 24 1000"_s, u"read 1 50"_s}));
    EXPECT_EQ(fake->frames(), QList({infoRequest()}));
    EXPECT_TRUE(link.transport().isOpen()) << "the port stays open";

    const DeviceIdentity expected{3, "SERIAL000001", "15122015", "01.05", "1.2", QDate(2015, 12, 15)};
    EXPECT_EQ(link.identity(), expected);
    EXPECT_EQ(link.updateUrl(), kUpdateUrl);
    ASSERT_EQ(identified.size(), 1);
    EXPECT_EQ(identified[0].first, expected);
    const IdentityDisplay shown{u"Corvane 7X Pro"_s,   u"53455249414c303030303031"_s, u"15.12.2015"_s,
                                u"01.05"_s,            u"1.2"_s,                      u"1.0.0.0"_s};
    EXPECT_EQ(identified[0].second, shown);
    EXPECT_TRUE(frontend.boxes.isEmpty());
    EXPECT_TRUE(frontend.statuses.isEmpty());
}

TEST_F(DeviceLinkTest, RepeatedIdentificationReopensAndRefreshes)
{
    ports->records = {kDetector};
    ASSERT_TRUE(link.FindDevicePort());
    ASSERT_TRUE(identifyAsPro());
    fake->queueAnswer(answerNord());
    ASSERT_TRUE(link.IdentifyDevice());

    EXPECT_EQ(fake->calls().mid(7), QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s,
                                                 u"purge"_s, u"write"_s, u"read 24 1000"_s, u"read 1 50"_s}));
    const DeviceIdentity nord{4, "NORD00000007", "532016", "02.00", "2.0", QDate(2016, 3, 5)};
    EXPECT_EQ(link.identity(), nord);
    ASSERT_EQ(identified.size(), 2);
    EXPECT_EQ(identified[1].second.model, u"Corvane 7X Nord"_s);
    EXPECT_EQ(identified[1].second.databaseVersion, u"5.3.2016"_s);
}

TEST_F(DeviceLinkTest, FailedIdentificationChangesNothing)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeSerialTransport &)> fault;
        bool shown;  // the open error: box and status
        bool portOpenAfter;
    };
    const Case cases[] = {
        {"port cannot be opened", [](FakeSerialTransport &f) { f.setOpenFails(true); }, true, false},
        {"request cannot be written", [](FakeSerialTransport &f) { f.failWritesFrom(1); }, false, true},
        {"no answer", [](FakeSerialTransport &) {}, false, true},
        {"23 bytes", [](FakeSerialTransport &f) { f.queueAnswer(answerNord().left(23)); }, false, true},
    };
    for (const Case &c : cases) {
        RecordingFrontend shownToUser;
        auto *transport = new FakeSerialTransport;
        auto *enumerator = new ListEnumerator;
        enumerator->records = {kDetector};
        DeviceLink fresh(shownToUser, std::unique_ptr<PortEnumerator>(enumerator),
                         std::unique_ptr<SerialTransport>(transport), u"http://updates.test"_s, thisProgram());
        int emitted = 0;
        QObject::connect(&fresh, &DeviceLink::identified, &fresh, [&] { ++emitted; });
        ASSERT_TRUE(fresh.FindDevicePort());

        // Before any identification: stays empty.
        c.fault(*transport);
        EXPECT_FALSE(fresh.IdentifyDevice()) << c.what;
        EXPECT_EQ(fresh.identity(), DeviceIdentity()) << c.what;
        EXPECT_TRUE(fresh.updateUrl().isEmpty()) << c.what;

        // After one: keeps the last identity.
        transport->setOpenFails(false);
        transport->failWritesFrom(0);
        transport->queueAnswer(answerPro());
        ASSERT_TRUE(fresh.IdentifyDevice()) << c.what;
        const DeviceIdentity before = fresh.identity();
        shownToUser.boxes.clear();
        shownToUser.statuses.clear();

        c.fault(*transport);
        EXPECT_FALSE(fresh.IdentifyDevice()) << c.what;
        EXPECT_EQ(fresh.identity(), before) << c.what;
        EXPECT_EQ(fresh.updateUrl(), kUpdateUrl) << c.what;
        EXPECT_EQ(emitted, 1) << c.what;
        EXPECT_EQ(fresh.transport().isOpen(), c.portOpenAfter) << c.what;
        if (c.shown) {
            EXPECT_EQ(shownToUser.boxes, QList({kOpenFailedBox})) << c.what;
            EXPECT_EQ(shownToUser.statuses, QStringList({kLinkFailed})) << c.what;
        } else {
            EXPECT_TRUE(shownToUser.boxes.isEmpty()) << c.what;
            EXPECT_TRUE(shownToUser.statuses.isEmpty()) << c.what;
        }
    }
}

TEST_F(DeviceLinkTest, StaleInputIsPurgedBeforeTheRequest)
{
    ports->records = {kDetector};
    ASSERT_TRUE(link.FindDevicePort());
    // A late answer to an earlier request, and the tail of another.
    fake->queueStaleInput(QByteArray(24, '\xff') + "late");
    ASSERT_TRUE(identifyAsPro());
    EXPECT_EQ(link.identity().FirmwareVersion, QByteArray("01.05"));
    ASSERT_EQ(identified.size(), 1);
    EXPECT_EQ(identified[0].second.firmwareVersion, u"01.05"_s);
}

// What counts as the detector is decided by the answer's bytes and by what
// follows them: every identification goes through askIdentity.
TEST_F(DeviceLinkTest, OnlyAPlausibleAnswerWithNothingAfterItIsTheDetector)
{
    using Kind = IdentityReply::Kind;
    struct Case
    {
        const char *what;
        QByteArray reads; // what the port gives after the request
        Kind kind;
    };
    const Case cases[] = {
        {"the detector", answerPro(), Kind::Detector},
        {"a model this program does not know", InfoAnswer().model(26990).bytes(), Kind::Detector},
        {"never given firmware, no database yet", InfoAnswer().firmware(QByteArray(4, '\0')).database(0, 0, 0).bytes(),
         Kind::Detector},
        {"the request coming back", infoRequest(), Kind::AnotherDevice},
        {"the request's first 24 bytes only", infoRequest().left(24), Kind::AnotherDevice},
        {"an answer and a line after it", answerPro() + "\r\n", Kind::AnotherDevice},
        {"text lines", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", Kind::AnotherDevice},
        {"24 bytes of text", "$GPGGA,123519,4807.038,N", Kind::AnotherDevice},
        {"firmware with control bytes", InfoAnswer().firmware("\x1b[2J").bytes(), Kind::AnotherDevice},
        {"no date for a database", InfoAnswer().database(0xFF, 0xFF, 0x7F).bytes(), Kind::AnotherDevice},
        {"23 bytes", answerPro().left(23), Kind::NoAnswer},
        {"nothing", QByteArray(), Kind::NoAnswer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFrontend shown;
        auto *port = new FakeSerialTransport;
        auto *found = new ListEnumerator;
        found->records = {kDetector};
        DeviceLink fresh(shown, std::unique_ptr<PortEnumerator>(found), std::unique_ptr<SerialTransport>(port),
                         u"http://updates.test/"_s, thisProgram());
        if (!c.reads.isEmpty())
            port->queueAnswer(c.reads);
        QList<PortState> states;
        EXPECT_EQ(fresh.FindDetector(&states), c.kind == Kind::Detector);
        ASSERT_EQ(states.size(), 1);
        const PortState::State state = c.kind == Kind::Detector        ? PortState::State::Detector
                                       : c.kind == Kind::AnotherDevice ? PortState::State::NotDetector
                                                                       : PortState::State::NoAnswer;
        EXPECT_EQ(states[0].state, state);
        EXPECT_EQ(port->frames(), QList({infoRequest()})) << "the request and nothing else";
        EXPECT_TRUE(shown.boxes.isEmpty());
        EXPECT_TRUE(shown.statuses.isEmpty());
    }
}

TEST_F(DeviceLinkTest, FailedIdentificationAfterAnOperationLetsTheWatchTryAgain)
{
    ports->records = {kDetector};
    fake->queueAnswer(answerPro());
    link.watchTick();
    ASSERT_TRUE(link.isConnected());

    // The identification after a transfer: a success keeps the watch's
    // verdict, a silent detector clears it.
    fake->queueAnswer(answerPro());
    EXPECT_TRUE(link.IdentifyDevice());
    EXPECT_TRUE(link.isConnected());
    EXPECT_FALSE(link.IdentifyDevice());
    EXPECT_FALSE(link.isConnected());

    fake->queueAnswer(answerNord());
    link.watchTick();
    EXPECT_TRUE(link.isConnected()) << "the next tick identified it again";
    EXPECT_EQ(link.identity().ModelCode, 4);
}

class DeviceLinkWithoutVersionTest : public DeviceLinkTest
{
protected:
    DeviceLinkWithoutVersionTest()
        : DeviceLinkTest(u"/nonexistent/corvane-updater"_s)
    {
    }
};

TEST_F(DeviceLinkWithoutVersionTest, ProgramVersionShowsZerosAndIdentificationSucceeds)
{
    ports->records = {kDetector};
    ASSERT_TRUE(link.FindDevicePort());
    ASSERT_TRUE(identifyAsPro());
    ASSERT_EQ(identified.size(), 1);
    EXPECT_EQ(identified[0].second.programVersion, u"0.0.0.0"_s);
}

// The connection watch.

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
    EXPECT_EQ(link.openError(), u"cannot be opened"_s);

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
        port->queueAnswer(answerPro());
        fresh.watchTick();
        ASSERT_TRUE(fresh.isConnected());
        const qsizetype before = port->calls().size();

        const auto ticks = [&] {
            found->records = {};
            fresh.watchTick();
            if (c.detector == Detector::GoneAndBack) {
                found->records = {kDetector};
                port->queueAnswer(answerNord()); // what an identification would read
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
        port->queueAnswer(answerPro()); // for the check right before the first byte
        port->queueAnswer(answerPro()); // for the identification after the transfer
        {
            const OperationGuard operation(fresh);
            loadContentFile(fresh, firmwareFileKind(), file);
        }

        // The transfer: open, settings, the detector's identity checked, then
        // the data and the closing packet in one run of writes, with nothing
        // between them; then the identification after it, on a port opened
        // anew.
        const QStringList operation = port->calls().mid(before, 15);
        EXPECT_EQ(operation, QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s, u"purge"_s, u"write"_s,
                                          u"read 24 1000"_s, u"read 1 50"_s, u"write"_s, u"close"_s,
                                          u"open /dev/ttyACM1"_s, u"configure"_s, u"purge"_s, u"write"_s,
                                          u"read 24 1000"_s, u"read 1 50"_s}));
        const QList<QByteArray> frames = port->frames();
        ASSERT_GE(frames.size(), 4);
        EXPECT_EQ(frames.at(frames.size() - 2).left(8), QByteArray::fromHex("50ffffff00000258"))
            << "the closing packet right before the identification's request";
        for (const QByteArray &frame : frames.mid(2, frames.size() - 4))
            EXPECT_EQ(frame.at(0), 'P') << "no foreign frame inside the transfer";

        if (c.lands == Lands::AfterTheTransfer) {
            EXPECT_TRUE(fresh.isConnected());
            ticks();
        } else {
            EXPECT_FALSE(fresh.isConnected()) << "the watch saw it gone meanwhile";
            fresh.watchTick(); // the first tick after the operation
        }
        const QStringList afterwards = port->calls().mid(before + 15);
        ASSERT_FALSE(afterwards.isEmpty());
        if (c.detector == Detector::Gone) {
            EXPECT_EQ(afterwards, QStringList({u"close"_s})) << "a gone detector's port is closed, once it is free";
            EXPECT_EQ(shown.statuses.constLast(), kNotConnected);
        } else {
            EXPECT_TRUE(fresh.isConnected()) << "identified again once the operation is over";
            EXPECT_EQ(afterwards.mid(afterwards.size() - 7),
                      QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s, u"purge"_s, u"write"_s,
                                   u"read 24 1000"_s, u"read 1 50"_s}));
            EXPECT_EQ(shown.statuses.constLast(), kConnected);
        }
    }
}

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
        EXPECT_EQ(newcomer->frames(), QStringList(newcomer->frames().size(), u"info"_s)) << "only asked";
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
    PtyDetector detector(pty, answerPro());
    link.watchTick();
    EXPECT_EQ(detector.request(), infoRequest());
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.comPortName(), pty.slavePath());
    EXPECT_EQ(link.identity(), (DeviceIdentity{3, "SERIAL000001", "15122015", "01.05", "1.2", QDate(2015, 12, 15)}));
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
        PtyDetector detector(pty, answerPro());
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
