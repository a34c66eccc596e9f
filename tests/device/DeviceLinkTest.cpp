// The device link over a fake transport: finding the port, opening it, and
// identifying what answers there.
#include "DeviceLinkFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// The search reads only the enumerator's records, so changing the list between calls stands for
// plugging and unplugging. kOther comes first in it, so a search that simply took the first record
// would fail here.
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
    // Neither the presence check nor the search touches the transport, with or without a match, so
    // both can run without disturbing an open port.
    EXPECT_TRUE(fake->calls().isEmpty());
}

// Opening starts with a close even when nothing has been opened yet, so calling it twice gives two
// close and open pairs rather than an error or a second handle.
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

    // The port is open from the calls above. The close comes before the failing open, so the
    // failure leaves the port closed instead of falling back to the earlier handle.
    fake->setOpenFails(true);
    EXPECT_FALSE(link.OpenComPort());
    EXPECT_FALSE(link.transport().isOpen());
    EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox}));
    EXPECT_TRUE(frontend.statuses.isEmpty()) << "the status line is the caller's";
}

TEST_F(DeviceLinkTest, PortNamesThatCannotBeAPathFailLikeAMissingPort)
{
    // The sizes are 0, 13 and 5005 characters, and they label the failures below, since the names
    // themselves would print badly or not at all.
    const QString names[] = {
        QString(),                                   // nothing found
        u"/dev/tty"_s + QChar(u'\0') + u"ACM0"_s,    // would open a different path
        u"/dev/"_s + QString(5000, u'x'),            // beyond the system's path limit
    };
    for (const QString &name : names) {
        ports->records = {{kDetector.hardwareId, name}};
        // The search result is not checked, because the test is about what OpenComPort does with
        // whatever name the search left behind.
        link.FindDevicePort();
        // The box list is compared as a whole, so it has to start empty for each name. Otherwise
        // the second name would see two boxes.
        frontend.boxes.clear();
        EXPECT_FALSE(link.OpenComPort()) << name.size();
        EXPECT_EQ(frontend.boxes, QList({kOpenFailedBox})) << name.size();
        // A close is still allowed, since "close" does not contain "open". The call log is not
        // cleared between names, so an open in one round would also fail the later ones.
        EXPECT_FALSE(fake->calls().join(u'|').contains(u"open"_s)) << "nothing is opened";
    }
}

// Follows a first contact from the bytes on the port to the stored identity, the update address
// and the text handed on for display. The port is opened and configured once, and only purge,
// write and read are repeated for the second request.
TEST_F(DeviceLinkTest, IdentifyDeviceExchangeAndResult)
{
    ports->records = {kDetector};
    ASSERT_TRUE(link.FindDevicePort());
    EXPECT_TRUE(link.updateUrl().isEmpty());
    ASSERT_TRUE(identifyAsPro());

    // First contact: two requests, each after what the port held was
    // dropped, and 24 bytes read of each answer; no waiting for silence.
    EXPECT_EQ(fake->calls(), QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s, u"purge"_s, u"write"_s,
                                          u"read 24 1000"_s, u"purge"_s, u"write"_s, u"read 24 1000"_s}));
    EXPECT_EQ(fake->frames(), QList({infoRequest(), infoRequest()}));
    EXPECT_TRUE(link.transport().isOpen()) << "the port stays open";

    const DeviceIdentity expected{3, "SERIAL000001", "15122015", "01.05", "1.2", QDate(2015, 12, 15), answerPro()};
    EXPECT_EQ(link.identity(), expected);
    EXPECT_EQ(link.updateUrl(), kUpdateUrl);
    // Two exchanges on the port make one identification, so the signal comes once, carrying both
    // the raw identity and its display form.
    ASSERT_EQ(identified.size(), 1);
    EXPECT_EQ(identified[0].first, expected);
    // The serial number is shown as the hex of its bytes: "SERIAL000001" begins with S, E, R,
    // which become 53, 45, 52. The database digits 15122015 become 15.12.2015.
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

    // The detector identified before answers once: what it says is
    // compared with what it said then, its versions taken anew.
    const QByteArray updated = InfoAnswer().database(16, 12, 26).bytes();
    // A single answer is queued on purpose: if the link asked twice, the second read would find
    // nothing and the identification would fail.
    fake->queueAnswer(updated);
    const int callsBefore = int(fake->calls().size());
    ASSERT_TRUE(link.IdentifyDevice());
    EXPECT_EQ(fake->calls().mid(callsBefore), QStringList({u"close"_s, u"open /dev/ttyACM1"_s, u"configure"_s,
                                                           u"purge"_s, u"write"_s, u"read 24 1000"_s}));
    EXPECT_EQ(link.identity().DatabaseVersion, QByteArray("16122026"));

    // Another detector is a first contact again.
    fake->queueAnswer(answerNord());
    fake->queueAnswer(answerNord());
    ASSERT_TRUE(link.IdentifyDevice());
    // Two requests for the first contact, one for the repeat and two for the new detector make
    // five.
    EXPECT_EQ(fake->frames().size(), 5);
    // Day and month are not padded in the version digits: 5 March 2016 gives "532016", shown as
    // 5.3.2016. The split cannot be recovered from the digits alone, so the date is kept beside
    // them.
    const DeviceIdentity nord{4, "NORD00000007", "532016", "02.00", "2.0", QDate(2016, 3, 5), answerNord()};
    EXPECT_EQ(link.identity(), nord);
    ASSERT_EQ(identified.size(), 3);
    EXPECT_EQ(identified[2].second.model, u"Corvane 7X Nord"_s);
    EXPECT_EQ(identified[2].second.databaseVersion, u"5.3.2016"_s);
}

// Each fault is applied twice to the same link, once before it has identified anything and once
// after a success. The first run must leave the identity empty, the second must leave the earlier
// one whole.
TEST_F(DeviceLinkTest, FailedIdentificationChangesNothing)
{
    struct Case
    {
        const char *what;
        // The fault is a function rather than a setting because it is applied again after the
        // successful identification has undone it or used up its queued answer.
        std::function<void(FakeSerialTransport &)> fault;
        bool shown;  // the open error: box and status
        bool portOpenAfter;
    };
    // Only the open failure is told to the user and leaves the port closed. The short answer is
    // one byte under the 24 needed and comes from the other model, so any part of it stored by
    // mistake would differ from the identity kept.
    const Case cases[] = {
        {"port cannot be opened", [](FakeSerialTransport &f) { f.setOpenFails(true); }, true, false},
        {"request cannot be written", [](FakeSerialTransport &f) { f.failWritesFrom(1); }, false, true},
        {"no answer", [](FakeSerialTransport &) {}, false, true},
        {"23 bytes", [](FakeSerialTransport &f) { f.queueAnswer(answerNord().left(23)); }, false, true},
    };
    for (const Case &c : cases) {
        RecordingFrontend shownToUser;
        // The link takes ownership of both objects below. The raw pointers are kept to steer them
        // and stay valid only while the link lives, which here is one round of the loop.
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
        transport->queueAnswer(answerPro());
        ASSERT_TRUE(fresh.IdentifyDevice()) << c.what;
        const DeviceIdentity before = fresh.identity();
        // The first run of the fault may have left a box and a status, and the checks below must
        // count only the second run.
        shownToUser.boxes.clear();
        shownToUser.statuses.clear();

        c.fault(*transport);
        EXPECT_FALSE(fresh.IdentifyDevice()) << c.what;
        EXPECT_EQ(fresh.identity(), before) << c.what;
        EXPECT_EQ(fresh.updateUrl(), kUpdateUrl) << c.what;
        // The one signal belongs to the successful identification in the middle; neither failure
        // emits.
        EXPECT_EQ(emitted, 1) << c.what;
        EXPECT_EQ(fresh.transport().isOpen(), c.portOpenAfter) << c.what;
        if (c.shown) {
            EXPECT_EQ(shownToUser.boxes, QList({kOpenFailedBox})) << c.what;
            // OpenComPort shows only the box. The status line is set by the identification that
            // called it, so both appear here.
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

// What counts as the detector is decided by what the port answers, request
// after request: a plausible answer given again alike, whatever follows its
// 24 bytes; another device only after two answers that are not the
// detector's. Every identification goes through identifyOnPort.
TEST_F(DeviceLinkTest, WhatTheAnswersMakeOfAPort)
{
    using Kind = IdentityReply::Kind;
    // 24 bytes of line noise, no detector's answer.
    const QByteArray junk = QByteArray::fromHex("0001a55ac33c0ff0966911223344 00ffff7f0102030400 00");
    // The expected number of requests can exceed the number of reads: with one answer and then
    // silence, the second request goes out and gets nothing, so one read stands beside two
    // requests.
    struct Case
    {
        const char *what;
        QList<QByteArray> reads; // what the port gives after each request
        Kind kind;
        int requests;
    };
    // Asking stops at the second matching plausible answer, the second implausible one, or the
    // first missing or short one. With answerPro, junk, answerPro, the junk counts once against
    // the port, then the third answer matches the first and settles it as the detector after three
    // requests. Three plausible answers that all differ end as another device.
    const Case cases[] = {
        {"the detector, twice alike", {answerPro(), answerPro()}, Kind::Detector, 2},
        {"a model this program does not know", {InfoAnswer().model(26990).bytes(), InfoAnswer().model(26990).bytes()},
         Kind::Detector, 2},
        {"never given firmware, no database yet",
         {InfoAnswer().firmware(QByteArray(4, '\0')).database(0, 0, 0).bytes(),
          InfoAnswer().firmware(QByteArray(4, '\0')).database(0, 0, 0).bytes()},
         Kind::Detector, 2},
        // A real device's manners: a whole USB packet, a status byte after
        // the answer, byte 14 that means nothing.
        {"answers in whole 64-byte packets", {answerPro() + QByteArray(40, '\0'), answerPro() + QByteArray(40, '\0')},
         Kind::Detector, 2},
        {"a status byte after each answer", {answerPro() + "\x06", answerPro() + "\x06"}, Kind::Detector, 2},
        {"an answer and a line after it", {answerPro() + "\r\n", answerPro()}, Kind::Detector, 2},
        {"byte 14 differs", {InfoAnswer().byte14(1).bytes(), InfoAnswer().byte14(2).bytes()}, Kind::Detector, 2},
        // One stray answer is not enough to call it another device.
        {"a stray byte before the answer", {QByteArray("\x7f") + answerPro().left(23), answerPro(), answerPro()},
         Kind::Detector, 3},
        {"alike, with another answer between", {answerPro(), junk, answerPro()}, Kind::Detector, 3},
        {"an answer, then silence", {answerPro()}, Kind::NoAnswer, 2},
        {"23 bytes", {answerPro().left(23)}, Kind::NoAnswer, 1},
        {"nothing", {}, Kind::NoAnswer, 1},
        // Two answers that are not the detector's.
        {"the request coming back", {infoRequest(), infoRequest()}, Kind::AnotherDevice, 2},
        {"the request's first 24 bytes only", {infoRequest().left(24), infoRequest().left(24)},
         Kind::AnotherDevice, 2},
        {"text lines",
         {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
          "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"},
         Kind::AnotherDevice, 2},
        {"24 junk bytes", {junk, junk}, Kind::AnotherDevice, 2},
        {"24 zero bytes", {QByteArray(24, '\0'), QByteArray(24, '\0')}, Kind::AnotherDevice, 2},
        {"firmware with control bytes",
         {InfoAnswer().firmware("\x1b[2J").bytes(), InfoAnswer().firmware("\x1b[2J").bytes()}, Kind::AnotherDevice, 2},
        {"no date for a database",
         {InfoAnswer().database(0xFF, 0xFF, 0x7F).bytes(), InfoAnswer().database(0xFF, 0xFF, 0x7F).bytes()},
         Kind::AnotherDevice, 2},
        // Plausible once each time, but never the same: no detector does that.
        {"a new identity each time", {answerPro(), answerNord(), InfoAnswer().serial("OTHER0000009").bytes()},
         Kind::AnotherDevice, 3},
    };
    // Each case needs a link that has identified nothing, because a remembered detector is
    // accepted after one matching answer and the request counts would be off.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFrontend shown;
        auto *port = new FakeSerialTransport;
        auto *found = new ListEnumerator;
        found->records = {kDetector};
        DeviceLink fresh(shown, std::unique_ptr<PortEnumerator>(found), std::unique_ptr<SerialTransport>(port),
                         u"http://updates.test/"_s, thisProgram());
        for (const QByteArray &read : c.reads)
            port->queueAnswer(read);
        QList<PortState> states;
        // The return value only tells a detector from everything else. A silent port and a foreign
        // device both give false and are told apart by the port state, one entry for each port in
        // the list.
        EXPECT_EQ(fresh.FindDetector(&states), c.kind == Kind::Detector);
        ASSERT_EQ(states.size(), 1);
        const PortState::State state = c.kind == Kind::Detector        ? PortState::State::Detector
                                       : c.kind == Kind::AnotherDevice ? PortState::State::NotDetector
                                                                       : PortState::State::NoAnswer;
        EXPECT_EQ(states[0].state, state);
        // The count matters as much as the content: it shows that the link stops asking as soon as
        // the answers have settled the matter.
        EXPECT_EQ(port->frames(), QList<QByteArray>(c.requests, infoRequest())) << "the request and nothing else";
        EXPECT_TRUE(shown.boxes.isEmpty());
        EXPECT_TRUE(shown.statuses.isEmpty());
    }
}

// The watch leaves a connected, present detector alone, so a failed identification has to clear
// the connected state. Otherwise no later tick would ask again.
TEST_F(DeviceLinkTest, FailedIdentificationAfterAnOperationLetsTheWatchTryAgain)
{
    ports->records = {kDetector};
    fake->queueAnswer(answerPro());
    fake->queueAnswer(answerPro());
    link.watchTick();
    ASSERT_TRUE(link.isConnected());

    // The identification after a transfer: a success keeps the watch's
    // verdict, a silent detector clears it.
    fake->queueAnswer(answerPro());
    EXPECT_TRUE(link.IdentifyDevice());
    EXPECT_TRUE(link.isConnected());
    // Nothing is queued any more, so the detector is silent for this call.
    EXPECT_FALSE(link.IdentifyDevice());
    EXPECT_FALSE(link.isConnected());

    // A different model answers this time, so model code 4 shows that the tick read the port anew
    // and did not just restore the identity kept from before.
    fake->queueAnswer(answerNord());
    fake->queueAnswer(answerNord());
    link.watchTick();
    EXPECT_TRUE(link.isConnected()) << "the next tick identified it again";
    EXPECT_EQ(link.identity().ModelCode, 4);
}

// Hands the fixture a program path that does not exist, so there is no version to read for the
// display.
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

} // namespace
