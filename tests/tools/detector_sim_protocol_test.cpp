// Tests of corvane-detector-sim's decoder on frames built in memory, and of
// its identity answer, version texts and tags, command line, journal lines
// and kept state.

#include "FrameAssembler.h"
#include "Journal.h"
#include "SimFrames.h"
#include "SimOptions.h"
#include "SimProtocol.h"
#include "StateStore.h"
#include "TransferTracker.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace corvane::sim;
using namespace corvane::test;

namespace {

// ---------------------------------------------------------------------------
// The decoder, driven in memory

class Decoder
{
public:
    // The callback holds `this` and moves every report into transfers, in the order the tracker
    // hands them over.
    Decoder()
        : tracker([this](TransferReport &&report) { transfers.push_back(std::move(report)); })
    {
    }
    // The tracker's callback points at the object it was built in. A copied tracker would keep
    // pushing into the first object's transfers, so copying is ruled out.
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // chunk 0: all at once.
    void feed(const QByteArray &bytes, qsizetype chunk = 0)
    {
        // Zero or less stands for one read of the whole input. The floor of 1 keeps the loop step
        // positive when the input is empty; the loop then makes no round at all.
        if (chunk <= 0)
            chunk = qMax<qsizetype>(1, bytes.size());
        for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
            // The last read takes what is left: 1536 bytes in chunks of 200 make seven reads of
            // 200 and one of 136.
            const qsizetype n = qMin(chunk, bytes.size() - pos);
            // The callback runs once for each completed frame. A frame may straddle two reads, so
            // the assembler has to be a member that lives from one call of feed to the next.
            assembler.feed(bytes.constData() + pos, n, [this](const std::uint8_t *frame) {
                switch (classifyFrame(frame)) {
                case FrameType::Info: ++infos; break;
                case FrameType::Data: tracker.dataPacket(frame); break;
                case FrameType::Closing: tracker.closingPacket(frame); break;
                case FrameType::Unknown: ++unknown; break;
                }
                // True asks for the next frame. False would make the assembler drop the rest of
                // the input, as AssemblerStopsWhenTold checks.
                return true;
            });
        }
    }

    // Declared before tracker, so it is built before the callback that writes to it and destroyed
    // after it.
    std::vector<TransferReport> transfers;
    int infos = 0;
    int unknown = 0;
    FrameAssembler assembler;
    TransferTracker tracker;
};

// The layouts given for the wire, typed out byte by byte: the decoder must
// read them, and this file's encoder must produce them.
TEST(DetectorSimDecoder, ReadsHandWrittenGoldenFrames)
{
    struct Case {
        const char *name;
        QByteArray wire;
        char kind;
        int byte1;
        QByteArray content;
    };
    // A frame is 64 bytes: 4 of header and 2 of content leave 58 zeros.
    const QByteArray zeros58(58, '\0');
    // One byte more than a packet carries, so a second packet follows with a single content byte
    // (0x62, 'b') and 59 zeros.
    const QByteArray content61 = QByteArray(60, 'a') + 'b';
    // The first byte is the kind in ASCII: 47 is 'G', 50 is 'P', 53 is 'S'. Then come byte 1 and
    // the packet number, high byte first. A closing packet has ff in bytes 1 to 3 and the content
    // length in bytes 4 to 7, again high byte first: 3c is 60 and 3d is 61. The remaining 56 bytes
    // are zero.
    const Case cases[] = {
        {"2 bytes of database",
         fromHex("470000014142") + zeros58 + fromHex("47ffffff00000002") + QByteArray(56, '\0'), 'G', 0, "AB"_ba},
        {"60 bytes of firmware", fromHex("50000001") + QByteArray(60, 'x') + fromHex("50ffffff0000003c") + QByteArray(56, '\0'),
         'P', 0, QByteArray(60, 'x')},
        {"61 bytes of sound 7",
         fromHex("53070001") + QByteArray(60, 'a') + fromHex("5307000262") + QByteArray(59, '\0') + fromHex("53ffffff0000003d")
             + QByteArray(56, '\0'),
         'S', 7, content61},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the encoder against the typed bytes first, because the other decoder tests lean
        // on its frames.
        EXPECT_EQ(transfer(c.kind, c.byte1, c.content), c.wire);
        Decoder decoder;
        decoder.feed(c.wire);
        // An assertion, since front() on an empty vector is undefined.
        ASSERT_EQ(decoder.transfers.size(), 1u);
        const TransferReport &r = decoder.transfers.front();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.byte1, c.byte1);
        // Rounds up to whole packets: 2 bytes give 61 / 60 = 1, 60 give 119 / 60 = 1, and 61 give
        // 120 / 60 = 2.
        EXPECT_EQ(r.packets, (c.content.size() + 59) / 60);
        EXPECT_EQ(r.length, std::optional<std::uint32_t>(quint32(c.content.size())));
        EXPECT_EQ(r.content, c.content);
        EXPECT_TRUE(r.numberingOk);
        EXPECT_TRUE(r.lengthOk);
        EXPECT_TRUE(r.paddingOk);
        EXPECT_TRUE(r.closed);
    }
}

// Each case starts from a good four-packet transfer or a short one like it and spoils one thing.
// The three flags are expected to separate wrong numbers, a packet count that does not suit the
// length, and nonzero bytes where zeros belong.
TEST(DetectorSimDecoder, FlagsWhatASenderGotWrong)
{
    const QByteArray content = randomBytes(200, 1);  // 4 packets, the last with 20 bytes
    // Packet numbers start at 1, so packet 4 takes its content from offset 180. mid() stops at the
    // end and returns 20 bytes there.
    auto packet = [&](int number) { return dataPacket('G', 0, number, content.mid((number - 1) * 60, 60)); };
    QByteArray dirtyTail = packet(4);
    // Packet 4 has its content in bytes 4 to 23 of the frame, so byte 63 is padding.
    dirtyTail[63] = 'z';
    QByteArray dirtyClosing = closingPacket('G', 200);
    // The length ends at byte 7; byte 40 lies in the zeros behind it.
    dirtyClosing[40] = 1;

    struct Case {
        const char *name;
        QByteArray wire;
        bool numberingOk;
        bool lengthOk;
        bool paddingOk;
        QByteArray content;
    };
    // The length is held against the packet count, not against exact bytes. 190 needs four packets
    // and four came, so lengthOk stays true, but ten content bytes now lie past the end and spoil
    // the padding. 180 needs three packets, so a fourth makes lengthOk false. In the repeat case
    // five packets bring 300 bytes, cut to 200: packets 1 and 2, packet 2 again, and 20 bytes of
    // packet 3, which together with the second copy are content.mid(60, 80).
    const Case cases[] = {
        {"all right", packet(1) + packet(2) + packet(3) + packet(4) + closingPacket('G', 200), true, true, true, content},
        // Shorter than the length says: every payload byte, the last packet's zeros too.
        {"gap", packet(1) + packet(2) + packet(4) + closingPacket('G', 200), false, false, true,
         content.left(120) + content.mid(180) + QByteArray(40, '\0')},
        // The repeat pushes packet 3's tail past the length.
        {"repeat", packet(1) + packet(2) + packet(2) + packet(3) + packet(4) + closingPacket('G', 200), false, false,
         false, content.left(120) + content.mid(60, 80)},
        {"numbering from 0", dataPacket('G', 0, 0, content.left(60)) + dataPacket('G', 0, 1, content.mid(60, 60))
                                 + closingPacket('G', 120),
         false, true, true, content.left(120)},
        {"length one packet short", packet(1) + packet(2) + packet(3) + packet(4) + closingPacket('G', 180), true,
         false, false, content.left(180)},
        {"length past the packets", packet(1) + packet(2) + packet(3) + closingPacket('G', 200), true, false, true,
         content.left(180)},
        {"length a few bytes short", packet(1) + packet(2) + packet(3) + packet(4) + closingPacket('G', 190), true,
         true, false, content.left(190)},
        {"garbage past the content", packet(1) + packet(2) + packet(3) + dirtyTail + closingPacket('G', 200), true,
         true, false, content},
        {"garbage in the closing packet", packet(1) + packet(2) + packet(3) + packet(4) + dirtyClosing, true, true,
         false, content},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder;
        decoder.feed(c.wire);
        // The number of reports is left open. The last one is judged, being the one the closing
        // packet ended.
        ASSERT_FALSE(decoder.transfers.empty());
        const TransferReport &r = decoder.transfers.back();
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.numberingOk, c.numberingOk);
        EXPECT_EQ(r.lengthOk, c.lengthOk);
        EXPECT_EQ(r.paddingOk, c.paddingOk);
        EXPECT_EQ(r.content, c.content);
    }
}

TEST(DetectorSimDecoder, NumberingWrapsPast65535)
{
    // 65,537 packets: ..., 0xFFFF, 0x0000, 0x0001.
    const qsizetype size = 65537LL * 60 - 7;
    // 3,932,213 bytes: 65,536 full packets and one with 53 bytes.
    const QByteArray content = randomBytes(size, 2);
    const QByteArray wire = transfer('P', 0, content);
    // Frame n, counted from 1, starts at (n - 1) * 64, so these three are packets 65,535, 65,536
    // and 65,537. This makes sure the input really wraps before the decoder is judged on it.
    ASSERT_EQ(wire.mid(65534LL * 64, 4), fromHex("5000ffff"));
    ASSERT_EQ(wire.mid(65535LL * 64, 4), fromHex("50000000"));
    ASSERT_EQ(wire.mid(65536LL * 64, 4), fromHex("50000001"));

    Decoder decoder;
    decoder.feed(wire);
    ASSERT_EQ(decoder.transfers.size(), 1u);
    const TransferReport &r = decoder.transfers.front();
    // The packet count must not wrap with the 16-bit number on the wire, or it would read 1 here.
    EXPECT_EQ(r.packets, 65537);
    EXPECT_TRUE(r.numberingOk);
    EXPECT_TRUE(r.lengthOk);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.content, content);

    // A sender that jumps from 0xFFFF to 1, skipping 0, does not get a clean transfer.
    QByteArray skipped = dataPackets('P', 0, content);
    // Takes out the frame numbered 0. 65,536 packets remain while the closing packet still gives
    // the full size.
    skipped.remove(65535LL * 64, 64);
    skipped += closingPacket('P', quint32(size));
    Decoder strict;
    strict.feed(skipped);
    ASSERT_FALSE(strict.transfers.empty());
    const TransferReport &last = strict.transfers.back();
    // A packet numbered 1 can be taken as a gap or as the start of a new transfer. Either reading
    // passes, as long as the last report is not right in numbering, length and content at once.
    EXPECT_FALSE(last.numberingOk && last.lengthOk && last.content == content);
}

TEST(DetectorSimDecoder, SplitsTransfersAtTheirBoundaries)
{
    // 130 bytes make three packets, the last with 10 bytes and 50 zeros; 70 bytes make two.
    const QByteArray a = randomBytes(130, 3), b = randomBytes(70, 4);

    // A new transfer starting without a closing packet cuts the old one off.
    Decoder restarted;
    // Kind and byte 1 stay the same here, so the number falling back to 1 is the sole sign of a
    // new transfer.
    restarted.feed(dataPackets('G', 0, a) + transfer('G', 0, b));
    ASSERT_EQ(restarted.transfers.size(), 2u);
    EXPECT_FALSE(restarted.transfers[0].closed);
    EXPECT_EQ(restarted.transfers[0].packets, 3);
    // The length comes from the closing packet, and this transfer never had one.
    EXPECT_FALSE(restarted.transfers[0].length.has_value());
    EXPECT_TRUE(restarted.transfers[1].closed);
    EXPECT_EQ(restarted.transfers[1].content, b);

    // One sound after another, each numbered from 1 and closed.
    Decoder sounds;
    sounds.feed(transfer('S', 7, a) + transfer('S', 8, b));
    ASSERT_EQ(sounds.transfers.size(), 2u);
    EXPECT_EQ(sounds.transfers[0].byte1, 7);
    EXPECT_EQ(sounds.transfers[0].content, a);
    EXPECT_EQ(sounds.transfers[1].byte1, 8);
    EXPECT_EQ(sounds.transfers[1].content, b);
    EXPECT_TRUE(sounds.transfers[1].numberingOk && sounds.transfers[1].lengthOk);

    // Byte 1 changing in the middle is another transfer, which did not start at 1.
    Decoder switched;
    // A closing packet has ff where the sound number would be, so it ends whichever transfer is
    // open, here the one for sound 9.
    switched.feed(dataPacket('S', 7, 1, a.left(60)) + dataPacket('S', 9, 2, a.mid(60, 60)) + closingPacket('S', 120));
    ASSERT_EQ(switched.transfers.size(), 2u);
    EXPECT_FALSE(switched.transfers[0].closed);
    EXPECT_FALSE(switched.transfers[1].numberingOk);

    // An empty content is a closing packet alone.
    Decoder empty;
    // No packets for a length of 0 agree with each other, so this counts as a complete transfer.
    empty.feed(closingPacket('P', 0));
    ASSERT_EQ(empty.transfers.size(), 1u);
    EXPECT_EQ(empty.transfers[0].packets, 0);
    EXPECT_TRUE(empty.transfers[0].lengthOk);
    EXPECT_TRUE(empty.transfers[0].content.isEmpty());

    // Going away in the middle.
    Decoder cut;
    cut.feed(dataPackets('G', 0, a));
    // The tracker cannot tell a pause from a lost sender, so it reports nothing until cutOff is
    // called.
    EXPECT_TRUE(cut.transfers.empty());
    cut.tracker.cutOff();
    ASSERT_EQ(cut.transfers.size(), 1u);
    EXPECT_FALSE(cut.transfers[0].closed);
    // Without a length the padding cannot be told from content: all 3 * 60 = 180 payload bytes are
    // kept.
    EXPECT_EQ(cut.transfers[0].content, a + QByteArray(50, '\0'));
    // With no transfer open, a second call must not report the old one again.
    cut.tracker.cutOff();
    EXPECT_EQ(cut.transfers.size(), 1u);
}

TEST(DetectorSimDecoder, SameResultWhateverTheReadSizes)
{
    QByteArray unknownFrame(64, '\x01');
    // 24 frames, 1536 bytes: a request, three frames of sound, the unknown frame, eighteen of
    // database and a request. The unknown frame sits between the transfers, not inside one.
    const QByteArray wire = infoRequest() + transfer('S', 7, randomBytes(61, 5)) + unknownFrame
                            + transfer('G', 0, randomBytes(1000, 6)) + infoRequest();
    Decoder whole;
    whole.feed(wire);
    ASSERT_EQ(whole.transfers.size(), 2u);
    ASSERT_EQ(whole.infos, 2);
    ASSERT_EQ(whole.unknown, 1);

    // Sizes below a frame, one byte either side of it, and several frames with a rest. 4096
    // exceeds the whole input and acts as a single read.
    for (qsizetype chunk : {1, 3, 63, 64, 65, 127, 200, 4096}) {
        SCOPED_TRACE(chunk);
        Decoder split;
        split.feed(wire, chunk);
        EXPECT_EQ(split.infos, 2);
        EXPECT_EQ(split.unknown, 1);
        // The input is a whole number of frames, so no read size may leave bytes waiting.
        EXPECT_EQ(split.assembler.pending(), 0);
        ASSERT_EQ(split.transfers.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(split.transfers[i].content, whole.transfers[i].content);
            EXPECT_TRUE(split.transfers[i].numberingOk && split.transfers[i].lengthOk);
        }
    }
}

TEST(DetectorSimDecoder, AssemblerStopsWhenTold)
{
    const QByteArray wire = QByteArray(64, 'a') + QByteArray(64, 'b') + QByteArray(64, 'c') + QByteArray(10, 'd');
    FrameAssembler assembler;
    QByteArray seen;
    // 30 bytes do not complete a frame, so this callback is never reached. The next feed has to
    // finish the 'a' frame from its remaining 34 bytes.
    assembler.feed(wire.constData(), 30, [&](const std::uint8_t *) { return true; });
    assembler.feed(wire.constData() + 30, wire.size() - 30, [&](const std::uint8_t *frame) {
        seen += char(frame[0]);
        // Refusing at 'b' must keep the 'c' frame and the ten loose bytes from being delivered.
        return frame[0] != 'b';
    });
    EXPECT_EQ(seen, "ab"_ba);
    // What followed the stop is gone; a reset starts a clean stream.
    assembler.reset();
    EXPECT_EQ(assembler.pending(), 0);
}

// ---------------------------------------------------------------------------
// Identity answer, texts and tags

TEST(DetectorSimProtocol, InfoAnswerLayout)
{
    // 24 bytes: model in 2 with the high byte first, serial in 12, a zero byte, database version
    // in 3, firmware version as 4 ASCII characters, plate version in 2. 0f0c0f is 15, 12, 15 and
    // 30313035 is "0105".
    EXPECT_EQ(buildInfoAnswer(Identity{}), fromHex("0003" "0123456789abcdef01234567" "00" "0f0c0f" "30313035" "0102"));

    Identity custom;
    // Two different bytes, so a swapped byte order would show as 0201.
    custom.model = 0x0102;
    custom.serial = {0x12, 0xab, 0x00, 0xff, 1, 2, 3, 4, 5, 6, 7, 8};
    custom.database = {5, 3, 16};
    custom.firmware = {{'A', 'b', '.', '9'}};
    custom.plate = {255, 0};
    EXPECT_EQ(buildInfoAnswer(custom), fromHex("0102" "12ab00ff0102030405060708" "00" "050310" "41622e39" "ff00"));
}

TEST(DetectorSimProtocol, ParsesVersionTexts)
{
    EXPECT_EQ(parseDbVersion(u"16.3.26"), (DbVersion{16, 3, 26}));
    EXPECT_EQ(parseDbVersion(u"0.0.255"), (DbVersion{0, 0, 255}));
    // The dot is dropped: five characters of text become the four that go on the wire.
    EXPECT_EQ(parseFwVersion(u"01.05"), (FwVersion{{'0', '1', '0', '5'}}));
    EXPECT_EQ(parsePlateVersion(u"1.2"), (PlateVersion{1, 2}));
    EXPECT_EQ(parseModel(u"65535"), std::optional<std::uint16_t>(65535));
    EXPECT_EQ(parseSerial(u"00FFaa0102030405060708ff"),
              (std::optional<SerialNumber>(SerialNumber{0, 0xff, 0xaa, 1, 2, 3, 4, 5, 6, 7, 8, 0xff})));

    // Each text breaks one rule: three parts, none of them empty, digits alone without sign or
    // space, and at most 255.
    for (const QString &bad : {u""_s, u"16.3"_s, u"16.3.26.1"_s, u"16..26"_s, u"256.1.1"_s, u"1.1.2026"_s,
                               u"-1.1.1"_s, u"+1.1.1"_s, u" 1.1.1"_s, u"a.b.c"_s})
        EXPECT_FALSE(parseDbVersion(bad)) << bad.toStdString();
    // The form is fixed at two characters, a dot and two characters, so leading zeros count. The
    // last text has the right length but a character outside ASCII.
    for (const QString &bad : {u"1.05"_s, u"01.5"_s, u"01,05"_s, u"01.055"_s, u"0 .05"_s, u"01.0\u00e9"_s})
        EXPECT_FALSE(parseFwVersion(bad)) << bad.toStdString();
    for (const QString &bad : {u"1"_s, u"1.2.3"_s, u"1.256"_s, u".2"_s})
        EXPECT_FALSE(parsePlateVersion(bad)) << bad.toStdString();
    for (const QString &bad : {u""_s, u"65536"_s, u"-1"_s, u"0x10"_s, u"3 "_s})
        EXPECT_FALSE(parseModel(bad)) << bad.toStdString();
    // 23 digits, 25 digits, a letter past f, and a sign where a digit belongs while the length is
    // still 24.
    for (const QString &bad : {u"0123456789abcdef0123456"_s, u"0123456789abcdef012345678"_s,
                               u"0123456789abcdef0123456g"_s, u"+123456789abcdef01234567"_s})
        EXPECT_FALSE(parseSerial(bad)) << bad.toStdString();
}

TEST(DetectorSimProtocol, ReadsVersionTagsAtTheStartOfAnImage)
{
    const QByteArray rest = randomBytes(500, 7);
    EXPECT_EQ(databaseTag("CORVANE-DB 16.3.26\n"_ba + rest), (DbVersion{16, 3, 26}));
    EXPECT_EQ(databaseTag("CORVANE-DB 1.12.0\n"_ba), (DbVersion{1, 12, 0}));
    EXPECT_EQ(firmwareTag("CORVANE-FW 02.17\n"_ba + rest), (FwVersion{{'0', '2', '1', '7'}}));

    // A tag needs its exact spelling at byte 0 and a bare newline right after the version. Missing
    // newline, CR before it, lower case, a byte in front, a part over 255 and the other image's
    // tag each make it no tag.
    for (const QByteArray &image : {"CORVANE-DB 16.3.26"_ba, "CORVANE-DB 16.3.26\r\n"_ba, "corvane-db 16.3.26\n"_ba,
                                    "XCORVANE-DB 16.3.26\n"_ba, "CORVANE-DB 16.3.300\n"_ba, "CORVANE-FW 02.17\n"_ba,
                                    rest})
        EXPECT_FALSE(databaseTag(image)) << image.left(20).constData();
    for (const QByteArray &image : {"CORVANE-FW 2.17\n"_ba, "CORVANE-FW 02.17"_ba, "CORVANE-DB 16.3.26\n"_ba, rest})
        EXPECT_FALSE(firmwareTag(image)) << image.left(20).constData();
}

TEST(DetectorSimProtocol, ClassifiesFrames)
{
    auto type = [](const QByteArray &frame) {
        return classifyFrame(reinterpret_cast<const std::uint8_t *>(frame.constData()));
    };
    EXPECT_EQ(type(infoRequest()), FrameType::Info);
    EXPECT_EQ(type(dataPacket('S', 7, 2, "x"_ba)), FrameType::Data);
    // The highest packet number alone does not make a closing packet; byte 1 must be ff as well.
    EXPECT_EQ(type(dataPacket('G', 0, 0xffff, "x"_ba)), FrameType::Data);
    EXPECT_EQ(type(closingPacket('P', 5)), FrameType::Closing);
    EXPECT_EQ(type(dataPacket('g', 0, 1, "x"_ba)), FrameType::Unknown);
    QByteArray almostInfo = infoRequest();
    almostInfo[3] = 'x';
    EXPECT_EQ(type(almostInfo), FrameType::Unknown);
}

TEST(DetectorSimOptions, ValidatesTheCommandLine)
{
    auto parse = [](QStringList args) {
        // The parser expects the program name first, as in QCoreApplication::arguments().
        args.prepend(u"corvane-detector-sim"_s);
        return parseCommandLine(args);
    };
    using Outcome = ParsedCommandLine::Outcome;

    // Values are given both as a separate argument and after an equals sign, as in --db=1.2.3.
    const ParsedCommandLine full = parse({u"--link"_s, u"/tmp/l"_s, u"--journal"_s, u"/tmp/j"_s, u"--state"_s,
                                          u"/tmp/s"_s, u"--model"_s, u"4"_s, u"--serial"_s,
                                          u"aabbccddeeff001122334455"_s, u"--db=1.2.3"_s, u"--fw"_s, u"09.99"_s,
                                          u"--plate"_s, u"2.5"_s, u"--short-answer"_s, u"--unplug-after-packets"_s,
                                          u"10"_s, u"--stall-after-packets"_s, u"7"_s, u"--rate"_s, u"1000000"_s});
    ASSERT_EQ(full.outcome, Outcome::Run) << full.error.toStdString();
    // Compares the whole identity through its encoded form; 30393939 is "0999" for 09.99.
    EXPECT_EQ(buildInfoAnswer(full.options.identity),
              fromHex("0004" "aabbccddeeff001122334455" "00" "010203" "30393939" "0205"));
    EXPECT_EQ(full.options.link, u"/tmp/l"_s);
    EXPECT_EQ(full.options.journal, u"/tmp/j"_s);
    EXPECT_EQ(full.options.stateDir, u"/tmp/s"_s);
    EXPECT_EQ(full.options.answer, AnswerMode::Short);
    EXPECT_EQ(full.options.unplugAfterPackets, 10);
    EXPECT_EQ(full.options.stallAfterPackets, 7);
    EXPECT_EQ(full.options.rate, 1000000);

    const ParsedCommandLine minimal = parse({u"--link"_s, u"/tmp/l"_s});
    ASSERT_EQ(minimal.outcome, Outcome::Run);
    EXPECT_EQ(minimal.options.answer, AnswerMode::Full);
    EXPECT_EQ(minimal.options.rate, 0);
    EXPECT_EQ(minimal.options.unplugAfterPackets, 0);
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--no-answer"_s}).options.answer, AnswerMode::None);
    EXPECT_EQ(parse({u"--help"_s}).outcome, Outcome::Help);
    EXPECT_EQ(minimal.options.board, BoardMode::Detector);
    EXPECT_EQ(minimal.options.answerAfterMs, 0);
    const std::pair<const char16_t *, BoardMode> boards[] = {
        {u"echo", BoardMode::Echo}, {u"chatty", BoardMode::Chatty}, {u"junk24", BoardMode::Junk24}};
    for (const auto &[name, mode] : boards)
        EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--board"_s, QString::fromUtf16(name)}).options.board, mode);
    // The option takes seconds, fractions allowed, and the field holds milliseconds.
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"5"_s}).options.answerAfterMs, 5000);
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"0.5"_s}).options.answerAfterMs, 500);

    // Besides malformed values, these cover a missing link, an option given twice, the two answer
    // modes together, and answer options next to a board other than the detector.
    const QList<QStringList> bad = {
        {},
        {u"--journal"_s, u"/tmp/j"_s},
        {u"--link"_s},
        {u"--link"_s, u"/tmp/l"_s, u"extra"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--bogus"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--link"_s, u"/tmp/m"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--model"_s, u"70000"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--serial"_s, u"0123"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--db"_s, u"15.12.2015"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--fw"_s, u"1.5"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--plate"_s, u"1"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--no-answer"_s, u"--short-answer"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--unplug-after-packets"_s, u"0"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--stall-after-packets"_s, u"x"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--rate"_s, u"fast"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--rate"_s, u"-5"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--board"_s, u"printer"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--board"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--board"_s, u"echo"_s, u"--no-answer"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--board"_s, u"junk24"_s, u"--answer-after"_s, u"2"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"0"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"soon"_s},
        {u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"-1"_s},
    };
    for (const QStringList &args : bad) {
        const ParsedCommandLine parsed = parse(args);
        EXPECT_EQ(parsed.outcome, Outcome::Error) << args.join(u' ').toStdString();
        EXPECT_FALSE(parsed.error.isEmpty());
    }

    // After an image: a restart, or no version taken.
    EXPECT_EQ(minimal.options.restartAfterFirmwareMs, 0);
    EXPECT_FALSE(minimal.options.keepVersion);
    const ParsedCommandLine after =
        parse({u"--link"_s, u"/tmp/l"_s, u"--restart-after-firmware"_s, u"1.5"_s, u"--keep-version"_s});
    ASSERT_EQ(after.outcome, Outcome::Run) << after.error.toStdString();
    EXPECT_EQ(after.options.restartAfterFirmwareMs, 1500);
    EXPECT_TRUE(after.options.keepVersion);
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--restart-after-firmware=3"_s}).options.restartAfterFirmwareMs, 3000);
    for (const QString &seconds : {u"0"_s, u"-1"_s, u"+2"_s, u"soon"_s, u""_s, u"nan"_s, u"inf"_s, u"100000"_s}) {
        const ParsedCommandLine parsed = parse({u"--link"_s, u"/tmp/l"_s, u"--restart-after-firmware"_s, seconds});
        EXPECT_EQ(parsed.outcome, Outcome::Error) << seconds.toStdString();
    }
}

TEST(DetectorSimJournal, LinesAreJson)
{
    TransferReport report;
    report.kind = 'S';
    report.byte1 = 7;
    report.packets = 2;
    report.length = 61;
    report.content = randomBytes(61, 8);
    report.lengthOk = true;
    report.closed = true;
    const QJsonObject line = QJsonDocument::fromJson(transferLine(report)).object();
    EXPECT_EQ(line.value(u"transfer"_s).toString(), u"S"_s);
    EXPECT_EQ(line.value(u"byte1"_s).toInt(), 7);
    EXPECT_EQ(line.value(u"packets"_s).toInt(), 2);
    EXPECT_EQ(line.value(u"length"_s).toInt(), 61);
    EXPECT_EQ(line.value(u"sha256"_s).toString(), sha256(report.content));
    // numberingOk is not set above, so this relies on a new report starting with it true.
    EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"closed"_s).toBool());

    report.length.reset();
    report.closed = false;
    const QJsonObject cut = QJsonDocument::fromJson(transferLine(report)).object();
    // The key must be present with a JSON null; a missing key would read as undefined and fail
    // isNull().
    EXPECT_TRUE(cut.value(u"length"_s).isNull());
    EXPECT_FALSE(cut.value(u"closed"_s).toBool());

    // Quotes, a backslash, control characters and a letter outside ASCII, all of which have to
    // survive the trip through JSON.
    const QString awkward = u"a \"quoted\" \\ back\tslash\n\u0001 \u00e9"_s;
    const QJsonObject escaped = QJsonDocument::fromJson(JsonLine().add("text", awkward).text()).object();
    EXPECT_EQ(escaped.value(u"text"_s).toString(), awkward);

    // The temporary packet lives until the end of the full expression, so the pointer stays valid
    // during the call.
    const QByteArray unknown = unknownFrameLine(reinterpret_cast<const std::uint8_t *>(closingPacket('x', 1).constData()));
    EXPECT_EQ(QJsonDocument::fromJson(unknown).object().value(u"hex"_s).toString(),
              QString::fromLatin1(closingPacket('x', 1).toHex()));
}

TEST(DetectorSimStateStore, KeepsImagesAndVersions)
{
    EXPECT_EQ(StateStore::imageFileName('G', 0), u"database.bin"_s);
    EXPECT_EQ(StateStore::imageFileName('P', 0), u"firmware.bin"_s);
    EXPECT_EQ(StateStore::imageFileName('S', 7), u"sound-07.bin"_s);
    EXPECT_EQ(StateStore::imageFileName('S', 64), u"sound-64.bin"_s);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two folder levels that do not exist yet, so prepare has to create the parent too.
    const StateStore store(dir.filePath(u"state/deeper"_s));
    QString error;
    ASSERT_TRUE(store.prepare(&error)) << error.toStdString();
    const QByteArray image = randomBytes(1000, 9);
    ASSERT_TRUE(store.storeImage(u"database.bin"_s, image, &error)) << error.toStdString();
    QFile stored(dir.filePath(u"state/deeper/database.bin"_s));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), image);

    Identity written;
    written.database = {16, 3, 26};
    written.firmware = {{'0', '2', '1', '7'}};
    ASSERT_TRUE(store.saveVersions(written, &error)) << error.toStdString();
    Identity restored;
    // Set before loading to show that loadVersions replaces the versions and leaves the model
    // alone.
    restored.model = 2;
    store.loadVersions(restored);
    EXPECT_EQ(restored.database, written.database);
    EXPECT_EQ(restored.firmware, written.firmware);
    EXPECT_EQ(restored.model, 2);

    // No folder, nothing kept and nothing changed.
    Identity untouched;
    StateStore().loadVersions(untouched);
    EXPECT_EQ(untouched.database, Identity{}.database);
}

} // namespace
