// The block transfer and the database/firmware file flows over a scripted
// port: packet bytes, failure points, size limits, the busy flag.
#include "RecordingFrontend.h"
#include "TestUtil.h"

#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/FakePortLink.h"
#include "device/PortDiscovery.h"
#include "device/Transfer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingFrontend;

namespace {

// Builds a repeating, predictable test content. Since 7 is odd, 256 consecutive bytes take 256
// different values (01, 08, 0f, 16, ...), with a single zero among them, first at index 73.
// Neighbouring 60-byte packets start 164 apart modulo 256, so a swapped, repeated or shifted
// packet shows up when the content is put together again.
QByteArray pattern(qsizetype size)
{
    // Uninitialized is fine only because the loop below writes each byte; a size of 0 skips the
    // loop and gives an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 1) & 0xFF); // never a run of zeros a fault could hide in
    return bytes;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Handed to TransferBlock as the failure text, then compared with the text of the box the frontend
// recorded, so the tests see that the caller's own wording is shown.
const QString kDbFailure = u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s;

// Sends four blocks and compares what the port recorded with fixed bytes. A data packet is 64
// bytes: kind, byte1, a big-endian 16-bit number counted from 1, then 60 content bytes. The
// closing packet is kind, ff ff ff and the big-endian 32-bit length. For example, 121 bytes go as
// 60 + 60 + 1 in three packets, and the closing one ends its header with 00000079.
TEST(TransferPackets, GoldenFrames)
{
    struct Case
    {
        qsizetype length;
        std::uint8_t kind, byte1;
        int packets;
        QByteArray lastHeader;   // first 4 bytes of the last data packet
        int lastContent;         // content bytes in the last data packet
        QByteArray closingStart; // first 8 bytes of the closing packet
        // The length divided by 60, rounded down: 2 gives 0, 60 and 61 give 1, 121 gives 2. The
        // packet count rounds up instead, so the two differ unless the length is a multiple of 60.
        int progressMaximum;
    };
    // The lengths sit on both sides of a packet boundary: 60 fills one packet exactly, 61 spills a
    // single byte into a second. The 'S' row has a nonzero byte1, which shows in the data header
    // (5307...) but not in the closing one (53ffffff).
    const Case cases[] = {
        {2, 'G', 0, 1, hex("47000001"), 2, hex("47ffffff00000002"), 0},
        {60, 'P', 0, 1, hex("50000001"), 60, hex("50ffffff0000003c"), 1},
        {61, 'G', 0, 2, hex("47000002"), 1, hex("47ffffff0000003d"), 1},
        {121, 'S', 7, 3, hex("53070003"), 1, hex("53ffffff00000079"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        FakeSerialTransport port;
        port.open(u"/dev/fake"_s);
        RecordingFrontend frontend;
        const QByteArray content = pattern(c.length);
        const TransferResult result = TransferBlock(port, frontend, content, c.kind, c.byte1, kDbFailure);
        EXPECT_TRUE(result.data);
        EXPECT_TRUE(result.closing);

        const QList<QByteArray> frames = port.frames();
        // Fatal on a mismatch, because the loop and the checks after it index into the list; the
        // extra frame is the closing packet.
        ASSERT_EQ(frames.size(), c.packets + 1);
        QByteArray reassembled;
        for (int k = 0; k < c.packets; ++k) {
            const QByteArray &frame = frames[k];
            ASSERT_EQ(frame.size(), 64);
            EXPECT_EQ(quint8(frame[0]), c.kind);
            EXPECT_EQ(quint8(frame[1]), c.byte1);
            EXPECT_EQ((quint8(frame[2]) << 8) | quint8(frame[3]), k + 1);
            // Each packet but the last must be full. For 121 bytes the counts are 60, 60 and 1,
            // which leaves a zero tail of 59 bytes in the third packet.
            const int count = k + 1 < c.packets ? 60 : c.lastContent;
            reassembled += frame.mid(4, count);
            EXPECT_EQ(frame.mid(4 + count), QByteArray(60 - count, '\0')) << "zero tail of packet " << k + 1;
        }
        EXPECT_EQ(reassembled, content);
        EXPECT_EQ(frames[c.packets - 1].left(4), c.lastHeader);
        EXPECT_EQ(frames.last().left(8), c.closingStart);
        // 64 bytes less the 8 of the closing header: the rest of that packet carries no content
        // and must be zero.
        EXPECT_EQ(frames.last().mid(8), QByteArray(56, '\0'));

        EXPECT_EQ(frontend.progressMaximum, c.progressMaximum);
        EXPECT_EQ(frontend.progressSteps, c.packets) << "one step a packet, one past the maximum if L % 60";
        EXPECT_FALSE(frontend.busy) << "bar hidden at the end";
        EXPECT_TRUE(frontend.boxes.isEmpty());
    }
}

TEST(TransferPackets, ClosingPacketOfLargestDatabase)
{
    // 3144704 is 0x002ffc00, the largest size the database flow accepts. Building the packet
    // directly checks the byte order of the length without sending 52,412 data packets first.
    const DevicePacket closing = makeClosingPacket('G', 3144704);
    EXPECT_EQ(QByteArray(closing.data(), 8), hex("47ffffff002ffc00"));
}

TEST(TransferPackets, NumberWrapsPast65535)
{
    // 65,537 packets: number 65,536 goes out as 00 00, 65,537 as 00 01.
    FakeSerialTransport port;
    port.open(u"/dev/fake"_s);
    RecordingFrontend frontend;
    // 3,932,220 bytes, above the database file limit: the limit belongs to the file flow, while
    // TransferBlock takes the block as given. The same number in hex is 003c003c, which the
    // closing packet must carry.
    const qsizetype length = 65537LL * 60;
    const TransferResult result = TransferBlock(port, frontend, pattern(length), 'G', 0, kDbFailure);
    ASSERT_TRUE(result.data && result.closing);
    // Indexes are zero-based and packet numbers start at 1, so frames[65534] holds number 65,535
    // (ffff) and the next frame is the first after the wrap.
    const QList<QByteArray> frames = port.frames();
    ASSERT_EQ(frames.size(), 65538);
    EXPECT_EQ(frames[65534].left(4), hex("4700ffff"));
    EXPECT_EQ(frames[65535].left(4), hex("47000000"));
    EXPECT_EQ(frames[65536].left(4), hex("47000001"));
    EXPECT_EQ(frames.last().left(8), hex("47ffffff003c003c"));
}

TEST(TransferFailures, DataPacketFailsThenClosingStillGoesWithFullLength)
{
    FakeSerialTransport port;
    port.open(u"/dev/fake"_s);
    // Write attempts count from 1, and a failed one leaves no frame behind. Here packets 1 and 2
    // are recorded, the third is lost, and packets 4 to 10 must not be tried at all.
    port.failWriteNumber(3);
    RecordingFrontend frontend;
    const TransferResult result = TransferBlock(port, frontend, pattern(600), 'P', 0, kDbFailure);
    EXPECT_FALSE(result.data);
    EXPECT_TRUE(result.closing);
    const QList<QByteArray> frames = port.frames();
    ASSERT_EQ(frames.size(), 3) << "packets 1 and 2, then the closing packet";
    EXPECT_EQ(frames[1].left(4), hex("50000002"));
    // 0x258 is 600, the length of the whole block, although only 120 content bytes went out before
    // the failure.
    EXPECT_EQ(frames[2].left(8), hex("50ffffff00000258"));
    ASSERT_EQ(frontend.boxes.size(), 1);
    // The extra parentheses are needed: without them the preprocessor would split the braced
    // initializer at its commas into several macro arguments.
    EXPECT_EQ(frontend.boxes[0], (RecordingFrontend::Box{kDbFailure, u"Ошибка"_s, Frontend::Icon::Error}));
    EXPECT_FALSE(frontend.busy);
}

TEST(TransferFailures, OnlyClosingPacketFails)
{
    FakeSerialTransport port;
    port.open(u"/dev/fake"_s);
    port.failWriteNumber(11); // 600 bytes: ten data packets, then the closing one
    RecordingFrontend frontend;
    const TransferResult result = TransferBlock(port, frontend, pattern(600), 'G', 0, kDbFailure);
    // The two flags are independent: data reports the content packets alone, so it stays true when
    // only the last write fails.
    EXPECT_TRUE(result.data);
    EXPECT_FALSE(result.closing);
    EXPECT_TRUE(frontend.boxes.isEmpty()) << "no box for the closing packet";
}

// Written is not taken: after the closing packet the port's output queue
// must empty, and the owner's window stays alive while it waits.
TEST(TransferFailures, OutputQueueMustEmptyAfterTheClosingPacket)
{
    using Queue = FakeSerialTransport::OutputQueue;
    struct Case
    {
        const char *what;
        Queue queue;
        // How many wait slices pass before the queue reaches its state. It serves as a lower bound
        // below, so rows with 0 accept any number of slices.
        int slices;
        // What the result must report, and whether a box is shown. A port that goes away is not
        // counted as a failure: closing is false, but gone is true and no box appears.
        bool closing, gone, box;
    };
    const Case cases[] = {
        {"empties at once", Queue::Drains, 0, true, false, false},
        {"empties after a while", Queue::Drains, 3, true, false, false},
        {"never empties", Queue::Stuck, 0, false, false, true},
        {"the port goes away first", Queue::Gone, 0, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSerialTransport port;
        port.open(u"/dev/fake"_s);
        port.setOutputQueue(c.queue, c.slices);
        int slices = 0;
        // Counts the slices of the wait, which shows that control comes back to the caller's side
        // while the queue is still full.
        port.setWaitSlice([&slices] {
            ++slices;
            return true;
        });
        RecordingFrontend frontend;
        const TransferResult result = TransferBlock(port, frontend, pattern(600), 'G', 0, kDbFailure);
        EXPECT_TRUE(result.data);
        EXPECT_EQ(result.closing, c.closing);
        EXPECT_EQ(result.gone, c.gone);
        // Going out covers both a queue that emptied and a port that went away after the last
        // write. Of these rows only the stuck queue gives false, and it is also the only one with
        // a box.
        EXPECT_EQ(result.wentOut(), !c.box);
        EXPECT_EQ(port.drainCount(), 1);
        EXPECT_GE(slices, c.slices);
        // Ten data packets for 600 bytes plus the closing one; waiting for the queue must not
        // resend anything.
        EXPECT_EQ(port.frames().size(), 11) << "nothing more is written";
        if (c.box) {
            ASSERT_EQ(frontend.boxes.size(), 1);
            EXPECT_EQ(frontend.boxes[0], (RecordingFrontend::Box{kDbFailure, u"Ошибка"_s, Frontend::Icon::Error}));
        } else {
            EXPECT_TRUE(frontend.boxes.isEmpty());
        }
        EXPECT_FALSE(frontend.busy);
    }

    // After a failed data packet there is nothing to wait for, and one box.
    FakeSerialTransport port;
    port.open(u"/dev/fake"_s);
    port.failWriteNumber(3);
    // A stuck queue makes an unwanted wait visible: it would raise drainCount and could add a
    // second box to the one the failed packet already caused.
    port.setOutputQueue(Queue::Stuck);
    RecordingFrontend frontend;
    const TransferResult result = TransferBlock(port, frontend, pattern(600), 'G', 0, kDbFailure);
    EXPECT_FALSE(result.wentOut());
    EXPECT_EQ(port.drainCount(), 0);
    EXPECT_EQ(frontend.boxes.size(), 1);
}

// ---- The file flows ---------------------------------------------------------

class FileFlowTest : public ::testing::Test
{
protected:
    // The initializers depend on the order in which the members are declared: port has to come
    // before link, because link is built from it. Moving link above port would pass it an
    // uninitialized pointer.
    FileFlowTest()
        : port(new FakeSerialTransport)
        , link(frontend, port, u"http://127.0.0.1:1"_s)
    {
        // Each test starts with an identified detector, the one later answers are compared with.
        // EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(link.detectorIdentified());
    }

    // The size is part of the file name, so different sizes get different files, and asking for
    // the same size again rewrites the same file with the same bytes. The test:: prefix is
    // required, since this member hides the free function of the same name.
    QString writeFile(qsizetype size)
    {
        return test::writeFile(dir.filePath(u"content-%1.bin"_s.arg(size)), pattern(size));
    }
    int dataPackets() const
    {
        int count = 0;
        for (const QByteArray &frame : port->frames())
            count += (frame[0] == 'G' || frame[0] == 'P') && frame.mid(1, 3) != hex("ffffff");
        return count;
    }
    int infoRequests() const
    {
        int count = 0;
        for (const QByteArray &frame : port->frames())
            count += frame.startsWith("info");
        return count;
    }

    // Lives as long as the fixture and removes its files when destroyed, so paths from writeFile
    // hold for the whole test.
    QTemporaryDir dir;
    RecordingFrontend frontend;
    FakeSerialTransport *port;
    FakePortLink link;
};

TEST_F(FileFlowTest, SizeLimitsAreInclusiveAtBothEnds)
{
    struct Case
    {
        const ContentFileKind &kind;
        qsizetype size;
        bool accepted;
        // Data packets without the closing one, rounded up: 3144704 / 60 is 52411.7, so 52412. A
        // rejected file must give 0.
        int packets;
    };
    // Each limit is tested on the last accepted size and the first refused one. 2500000 appears
    // for both kinds: it fits a database but is too large for firmware, so the limits cannot be
    // shared.
    const Case cases[] = {
        {databaseFileKind(), 0, false, 0},
        {databaseFileKind(), 1, false, 0},
        {databaseFileKind(), 2, true, 1},
        {databaseFileKind(), 3144704, true, 52412},
        {databaseFileKind(), 3144705, false, 0},
        {databaseFileKind(), 2500000, true, 41667},
        {firmwareFileKind(), 1, false, 0},
        {firmwareFileKind(), 2, true, 1},
        {firmwareFileKind(), 2097148, true, 34953},
        {firmwareFileKind(), 2097149, false, 0},
        {firmwareFileKind(), 2500000, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + " " + std::to_string(c.size));
        frontend.statuses.clear();
        frontend.boxes.clear();
        // The port keeps its frames from row to row and from the fixture's identification, so only
        // those after this mark belong to the current load.
        const int framesBefore = port->framesWritten();

        const SendOutcome outcome = loadContentFile(link, c.kind, writeFile(c.size));

        const QList<QByteArray> frames = port->frames().mid(framesBefore);
        int packets = 0;
        // Counts frames that start with the kind's letter, leaving out the closing packet by its
        // ff ff ff. The identification requests start with "info" and so never match the letter.
        for (const QByteArray &frame : frames)
            packets += frame[0] == char(c.kind.kindLetter) && frame.mid(1, 3) != hex("ffffff");
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(frames.last().left(4), QByteArray("info")) << "identification runs afterwards";
        ASSERT_GE(frontend.statuses.size(), 2);
        EXPECT_EQ(frontend.statuses.first(), c.kind.workingStatus);
        if (c.accepted) {
            EXPECT_EQ(outcome, SendOutcome::Sent);
            EXPECT_TRUE(frontend.statuses.contains(c.kind.successStatus));
            EXPECT_TRUE(frontend.boxes.isEmpty());
        } else {
            EXPECT_EQ(outcome, SendOutcome::Failed);
            // One text serves as both the status and the box; the status is searched for rather
            // than expected last, because identification follows and may report its own.
            EXPECT_TRUE(frontend.statuses.contains(c.kind.sizeErrorText));
            ASSERT_EQ(frontend.boxes.size(), 1);
            EXPECT_EQ(frontend.boxes[0],
                      (RecordingFrontend::Box{c.kind.sizeErrorText, u"Ошибка"_s, Frontend::Icon::Error}));
        }
        EXPECT_FALSE(frontend.busy);
    }
}

TEST_F(FileFlowTest, FirmwareThroughTheDatabaseButtonGoesAsDatabase)
{
    // 1000 bytes is within the limits of both kinds, so size cannot decide here: the flow that was
    // called sets the letter, not the content.
    const QString path = writeFile(1000);
    EXPECT_EQ(SendBaseFile(link, path), SendOutcome::Sent);
    for (const QByteArray &frame : port->contentFrames())
        EXPECT_EQ(frame[0], 'G');
}

TEST_F(FileFlowTest, DataPacketFailureGivesKindsBoxAndFailureStatus)
{
    for (const ContentFileKind *kind : {&databaseFileKind(), &firmwareFileKind()}) {
        SCOPED_TRACE(kind->name);
        frontend.statuses.clear();
        frontend.boxes.clear();
        // The failing write is given as an absolute attempt number, and attempts add up over the
        // fixture's setup and the previous kind. Adding 5 to the current count places the failure
        // early in the 100 data packets of a 6000-byte file.
        port->failWriteNumber(port->writeAttempts() + 5);
        EXPECT_EQ(sendContentFile(link, *kind, writeFile(6000)), SendOutcome::Failed);
        ASSERT_EQ(frontend.boxes.size(), 1);
        EXPECT_EQ(frontend.boxes[0].text, kind->dataFailureText);
        EXPECT_EQ(frontend.statuses.last(), kind->failureStatus);
        // The closing packet is the last frame because sendContentFile, unlike loadContentFile,
        // does no identification afterwards.
        const QByteArray closing = port->frames().last();
        // 0x1770 is 6000. The comparison starts at byte 1 because byte 0 differs between the two
        // kinds.
        EXPECT_EQ(closing.mid(1, 7), hex("ffffff00001770")) << "closing packet with the full length";
    }
}

// A file's version is not known: the same detector answering after the
// image is what confirms it. One that is busy is asked again, one that went
// away (restarting) is waited for; another detector confirms nothing.
TEST_F(FileFlowTest, WriteIsConfirmedOnlyByTheSameDetectorAnsweringAfterIt)
{
    using Queue = FakeSerialTransport::OutputQueue;
    const ContentFileKind &db = databaseFileKind();
    const ContentFileKind &fw = firmwareFileKind();
    const QString waiting = u"Ожидание перезапуска прибора…"_s;
    const QString answering = u"Ожидание ответа прибора…"_s;
    struct Case
    {
        const char *what;
        const ContentFileKind &kind;
        Queue queue;
        // nullopt and an empty array mean different things: nullopt leaves the port's answers
        // alone, while an empty array sets an answer of no bytes, a silent detector.
        std::optional<QByteArray> after; // the detector's answers once it has the image
        SendOutcome outcome;
        QString box; // empty: none
        QString status;
        // Set for a port that went away; in these rows it never occurs together with askedOn,
        // which needs the port still present.
        bool waited;   // for a restart
        bool askedOn;  // for an answer, on the port still there
    };
    // NotConfirmed and Failed are kept apart: with a stuck queue the image did not go out, so the
    // load failed, whereas a silent or different detector leaves an image that was sent but not
    // confirmed. A different serial ends the matter at once, with neither kind of waiting.
    const Case cases[] = {
        {"database, answered", db, Queue::Drains, std::nullopt, SendOutcome::Sent, {}, db.successStatus, false, false},
        {"firmware, answered", fw, Queue::Drains, std::nullopt, SendOutcome::Sent, {}, fw.successStatus, false, false},
        {"database, silent afterwards", db, Queue::Drains, QByteArray(), SendOutcome::NotConfirmed,
         db.notConfirmedText, db.notConfirmedStatus, false, true},
        {"firmware, silent on a port still there", fw, Queue::Drains, QByteArray(), SendOutcome::NotConfirmed,
         fw.notConfirmedText, fw.notConfirmedStatus, false, true},
        {"another detector answers", db, Queue::Drains, test::InfoAnswer().serial("SERIAL000002").bytes(),
         SendOutcome::NotConfirmed,
         db.notConfirmedText, db.notConfirmedStatus, false, false},
        {"queue never empties", db, Queue::Stuck, std::nullopt, SendOutcome::Failed, db.dataFailureText,
         db.failureStatus, false, false},
        {"database, port gone and the detector back", db, Queue::Gone, std::nullopt, SendOutcome::Sent, {},
         db.successStatus, true, false},
        {"firmware, port gone and the detector back", fw, Queue::Gone, std::nullopt, SendOutcome::Sent, {},
         fw.successStatus, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Confirmation compares the later answer with a known detector, so a row without one would
        // prove nothing; hence the fatal check.
        ASSERT_TRUE(link.detectorIdentified());
        port->setOutputQueue(c.queue);
        // Tests whether a value is present, not whether it is empty, so the silent rows do set
        // their empty answer.
        if (c.after)
            port->answerEveryInfoAfterImage(*c.after);
        frontend.statuses.clear();
        frontend.boxes.clear();
        const int framesBefore = port->framesWritten();

        EXPECT_EQ(loadContentFile(link, c.kind, writeFile(600)), c.outcome);

        if (c.box.isEmpty()) {
            EXPECT_TRUE(frontend.boxes.isEmpty());
        } else {
            ASSERT_EQ(frontend.boxes.size(), 1);
            EXPECT_EQ(frontend.boxes[0], (RecordingFrontend::Box{c.box, u"Ошибка"_s, Frontend::Icon::Error}));
        }
        EXPECT_EQ(frontend.statuses.last(), c.status);
        EXPECT_EQ(frontend.statuses.contains(waiting), c.waited);
        EXPECT_EQ(frontend.statuses.contains(answering), c.askedOn);
        if (c.outcome != SendOutcome::Sent) {
            EXPECT_FALSE(frontend.statuses.contains(c.kind.successStatus)) << "never called a success";
        }
        // After the image, the detector is only asked who it is.
        const QList<QByteArray> frames = port->frames().mid(framesBefore);
        // Ends as the index of the last frame with ff ff ff in bytes 1 to 3, the closing packet.
        // Everything after it must be an info request, so a resent data packet would be caught.
        qsizetype closing = 0;
        for (qsizetype i = 0; i < frames.size(); ++i)
            if (frames[i].mid(1, 3) == hex("ffffff"))
                closing = i;
        for (const QByteArray &frame : frames.mid(closing + 1))
            EXPECT_TRUE(frame.startsWith("info"));
        EXPECT_FALSE(frontend.busy);
    }
}

// Waiting for a detector to restart ends at once on "Отмена"; nothing is
// written meanwhile, and nothing is called a success.
TEST_F(FileFlowTest, WaitForARestartEndsAtOnceWhenStopped)
{
    port->setOutputQueue(FakeSerialTransport::OutputQueue::Gone);
    port->answerEveryInfoAfterImage({}); // it never comes back
    const QString waiting = u"Ожидание перезапуска прибора…"_s;
    // "Отмена" comes as an event, as a click does.
    QTimer person;
    // The timer repeats because the moment the wait begins is not known beforehand. It can only
    // fire while the load lets events run, so the test also depends on the wait keeping the event
    // loop going.
    person.setInterval(10);
    QObject::connect(&person, &QTimer::timeout, [&] {
        // The emptiness test has to come first, since last() may not be called on an empty list.
        if (!frontend.statuses.isEmpty() && frontend.statuses.last() == waiting) {
            EXPECT_TRUE(frontend.busy) << "the bar shows, with Отмена beside it";
            link.requestStop(DeviceLink::Stop::Cancel);
            // Makes the stop a single request; otherwise the timer would send another on each tick
            // while the waiting status is still the last one.
            person.stop();
        }
    });
    person.start();
    const int framesBefore = port->framesWritten();
    SendOutcome outcome;
    {
        // The inner block ends the guard's life right after the load, so the checks below,
        // including the one on busy, see the state with the operation over.
        const OperationGuard operation(link);
        outcome = loadContentFile(link, firmwareFileKind(), writeFile(600));
    }
    // Not Failed: the image had gone out before the port disappeared, and the stop only ends the
    // wait for confirmation.
    EXPECT_EQ(outcome, SendOutcome::NotConfirmed);
    EXPECT_TRUE(frontend.statuses.contains(waiting));
    EXPECT_TRUE(frontend.boxes.isEmpty()) << "a stopped wait says nothing more";
    EXPECT_FALSE(frontend.statuses.contains(firmwareFileKind().successStatus));
    EXPECT_FALSE(frontend.busy);
    const QList<QByteArray> frames = port->frames().mid(framesBefore);
    // The 600-byte image makes 11 frames, ten data and one closing, so at least one more was
    // written during the load. The fatal check guards the slice below.
    ASSERT_GE(frames.size(), 12);
    for (const QByteArray &frame : frames.mid(12))
        EXPECT_TRUE(frame.startsWith("info"));
}

TEST_F(FileFlowTest, PortThatCannotBeOpenedSendsNothing)
{
    // Set only now, after the fixture has identified the detector through a port that did open.
    port->setOpenFails(true);
    const int framesBefore = port->framesWritten();
    EXPECT_EQ(loadContentFile(link, databaseFileKind(), writeFile(100)), SendOutcome::Failed);
    EXPECT_EQ(port->framesWritten(), framesBefore);
    // The two status texts differ by one preposition, "при" here and "в" in the next check, and
    // they come from two steps: first the load's failure to connect, then the identification that
    // follows it. Making them equal would hide which step reported.
    EXPECT_TRUE(frontend.statuses.contains(u"Сбой при подключении к устройству"_s));
    EXPECT_EQ(frontend.statuses.last(), u"Сбой в подключении к устройству"_s) << "the identification's own report";
}

TEST_F(FileFlowTest, UnreadableFileEndsAtErrorReportAndLeavesProgramUsable)
{
    // A FIFO would wait for a writer forever, with the port held.
    const QString fifo = dir.filePath(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Four ways to have no usable file: a missing name, a directory, a FIFO, and a device that
    // opens and reads without ever reaching an end. Merely opening the path successfully is
    // therefore not enough to accept it.
    for (const QString &path : {dir.filePath(u"missing.bin"_s), dir.path(), fifo, u"/dev/zero"_s}) {
        SCOPED_TRACE(path.toStdString());
        frontend.statuses.clear();
        frontend.errorReports.clear();
        const int framesBefore = port->framesWritten();
        EXPECT_EQ(loadContentFile(link, databaseFileKind(), path), SendOutcome::Unreadable);
        ASSERT_EQ(frontend.errorReports.size(), 1);
        EXPECT_TRUE(frontend.errorReports[0].contains(path));
        // Differs from a file of the wrong size, which is refused too but is still followed by an
        // identification.
        EXPECT_EQ(port->framesWritten(), framesBefore) << "nothing sent, no identification";
        // Compares the whole list: the working status is the only one, and the failure goes to the
        // error report instead.
        EXPECT_EQ(frontend.statuses, QStringList{databaseFileKind().workingStatus});
        EXPECT_FALSE(frontend.busy) << "the busy flag is cleared";
    }
    // And the next operation runs normally.
    EXPECT_EQ(loadContentFile(link, databaseFileKind(), writeFile(100)), SendOutcome::Sent);
}

} // namespace
