// Tests of corvane-detector-sim: its decoder on frames built in memory, and
// the real program on a pseudo-terminal.
//
// The frames here are built by this file's own small encoder, written from
// the wire layout, so neither the simulator nor the program's encoder checks
// itself.

#include "CliRunner.h"
#include "DetectorSimProcess.h"
#include "device/PosixSerialTransport.h"
#include "FrameAssembler.h"
#include "InfoAnswer.h"
#include "Journal.h"
#include "SimOptions.h"
#include "SimProtocol.h"
#include "StateStore.h"
#include "TransferTracker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace corvane::sim;
using corvane::test::CliRun;
using corvane::test::CliRunner;

// GoogleTest finds this overload through the argument's namespace, so it has to stand in the
// global one beside QByteArray and not in the unnamed namespace below. The cap of 80 bytes keeps a
// failed comparison of a 3 MB database readable.
void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.size() << " bytes: " << bytes.left(80).toHex(' ').constData() << (bytes.size() > 80 ? " ..." : "");
}

// The quotes make an empty text or a trailing space visible in a failure message.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// ---------------------------------------------------------------------------
// The test's own encoder

QByteArray infoRequest()
{
    // Starts as 64 zeros, so the 60 bytes after the word are already the padding the simulator
    // checks.
    QByteArray frame(64, '\0');
    std::memcpy(frame.data(), "info", 4);
    return frame;
}

// The chunk must not exceed 60 bytes, since the copy does not check it. A shorter one leaves zeros
// behind it, which is the padding of a transfer's last packet.
QByteArray dataPacket(char kind, int byte1, int number, const QByteArray &chunk)
{
    QByteArray frame(64, '\0');
    frame[0] = kind;
    frame[1] = char(byte1);
    // High byte first: number 258 goes out as 01 02.
    frame[2] = char((number >> 8) & 0xff);
    frame[3] = char(number & 0xff);
    std::memcpy(frame.data() + 4, chunk.constData(), std::size_t(chunk.size()));
    return frame;
}

QByteArray closingPacket(char kind, quint32 length)
{
    QByteArray frame(64, '\0');
    frame[0] = kind;
    // These three ff bytes mark the frame as closing. They take the place of byte 1, so a closing
    // packet does not say which sound it ends.
    frame[1] = frame[2] = frame[3] = char(0xff);
    // High byte first: 200 goes out as 00 00 00 c8.
    frame[4] = char(length >> 24);
    frame[5] = char((length >> 16) & 0xff);
    frame[6] = char((length >> 8) & 0xff);
    frame[7] = char(length & 0xff);
    return frame;
}

// The data packets of a content, numbered from 1 with the low 16 bits.
QByteArray dataPackets(char kind, int byte1, const QByteArray &content)
{
    QByteArray out;
    // Counts on in an int and is masked for each packet, so packet 65,536 carries 0 and the next
    // one 1. An empty content makes no packet, and transfer() then sends the closing packet alone.
    int number = 1;
    for (qsizetype pos = 0; pos < content.size(); pos += 60, ++number)
        out += dataPacket(kind, byte1, number & 0xffff, content.mid(pos, 60));
    return out;
}

QByteArray transfer(char kind, int byte1, const QByteArray &content)
{
    return dataPackets(kind, byte1, content) + closingPacket(kind, quint32(content.size()));
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The generator is seeded, so the same size and seed give the same bytes in every run and a
    // failure can be repeated.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    // Bytes a cooked terminal would change or swallow must be among them.
    const char touchy[] = {'\n', '\r', '\0', char(0x11), char(0x13), char(0x03), char(0x7f), char(0xff)};
    // Spreads the eight bytes evenly: in 200 bytes they land at 0, 25, 50 and so on up to 175. The
    // newline comes first, so such a block never begins with a version tag, which the tests that
    // use it as untagged filler rely on.
    for (std::size_t i = 0; i < sizeof touchy && qsizetype(i) < size; ++i)
        bytes[qsizetype(i) * size / qsizetype(sizeof touchy)] = touchy[i];
    return bytes;
}

QByteArray fromHex(const char *hex)
{
    // Skips characters that are not hex digits, so a mistyped literal shows up as a wrong length
    // and not as an error.
    return QByteArray::fromHex(QByteArray(hex));
}

QString sha256(const QByteArray &bytes)
{
    // Lower-case hex, the form in which the journal gives the digest.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// ---------------------------------------------------------------------------
// The decoder, driven in memory

class Decoder
{
public:
    // Reports arrive by rvalue and are moved, so a content of several megabytes is not copied on
    // its way into transfers.
    Decoder()
        : tracker([this](TransferReport &&report) { transfers.push_back(std::move(report)); })
    {
    }
    // The lambda above captured this object's address, which a copy would carry over unchanged.
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // chunk 0: all at once.
    void feed(const QByteArray &bytes, qsizetype chunk = 0)
    {
        // For an empty input the size is 0, and the floor of 1 keeps the step from being 0 as
        // well.
        if (chunk <= 0)
            chunk = qMax<qsizetype>(1, bytes.size());
        for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
            const qsizetype n = qMin(chunk, bytes.size() - pos);
            // Pieces need not match frames. The assembler collects bytes until 64 are there and
            // calls back with a pointer to them, which is used here within the callback and not
            // kept.
            assembler.feed(bytes.constData() + pos, n, [this](const std::uint8_t *frame) {
                switch (classifyFrame(frame)) {
                case FrameType::Info: ++infos; break;
                case FrameType::Data: tracker.dataPacket(frame); break;
                case FrameType::Closing: tracker.closingPacket(frame); break;
                // Counted and not passed to the tracker, so an unknown frame between two transfers
                // leaves both as they were.
                case FrameType::Unknown: ++unknown; break;
                }
                // Never stops early, so everything fed in is decoded.
                return true;
            });
        }
    }

    std::vector<TransferReport> transfers;
    int infos = 0;
    int unknown = 0;
    FrameAssembler assembler;
    // Must stay below transfers: members are destroyed in reverse order, and the callback writes
    // to that vector.
    TransferTracker tracker;
};

// The layouts given for the wire, typed out byte by byte: the decoder must
// read them, and this file's encoder must produce them.
TEST(DetectorSimDecoder, ReadsHandWrittenGoldenFrames)
{
    // The wire bytes are typed by hand and not computed, so an error shared by encoder and decoder
    // would still be noticed.
    struct Case {
        const char *name;
        QByteArray wire;
        char kind;
        int byte1;
        QByteArray content;
    };
    const QByteArray zeros58(58, '\0');
    const QByteArray content61 = QByteArray(60, 'a') + 'b';
    // The contents cover a packet that is nearly empty, one that is exactly full, and one byte too
    // many for a single packet. The exactly full one must not be followed by an empty data packet.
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
        // Run in both directions: the encoder has to produce the typed bytes, and below the
        // decoder has to read them back.
        EXPECT_EQ(transfer(c.kind, c.byte1, c.content), c.wire);
        Decoder decoder;
        decoder.feed(c.wire);
        ASSERT_EQ(decoder.transfers.size(), 1u);
        const TransferReport &r = decoder.transfers.front();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.byte1, c.byte1);
        EXPECT_EQ(r.packets, (c.content.size() + 59) / 60);
        // Compared as an optional, so a report without a length fails here and does not pass as 0.
        EXPECT_EQ(r.length, std::optional<std::uint32_t>(quint32(c.content.size())));
        EXPECT_EQ(r.content, c.content);
        EXPECT_TRUE(r.numberingOk);
        EXPECT_TRUE(r.lengthOk);
        EXPECT_TRUE(r.paddingOk);
        EXPECT_TRUE(r.closed);
    }
}

TEST(DetectorSimDecoder, FlagsWhatASenderGotWrong)
{
    const QByteArray content = randomBytes(200, 1);  // 4 packets, the last with 20 bytes
    // Captures content by reference and rebuilds the packet on each call, so the cases can leave
    // out, repeat or reorder packets freely.
    auto packet = [&](int number) { return dataPacket('G', 0, number, content.mid((number - 1) * 60, 60)); };
    QByteArray dirtyTail = packet(4);
    // Frame byte 63 is 40 bytes past the last content byte of packet 4, which sits at 23.
    dirtyTail[63] = 'z';
    QByteArray dirtyClosing = closingPacket('G', 200);
    // Behind the length field, so the length itself still reads 200.
    dirtyClosing[40] = 1;

    struct Case {
        const char *name;
        QByteArray wire;
        bool numberingOk;
        bool lengthOk;
        bool paddingOk;
        QByteArray content;
    };
    // The flags are independent of each other. A gap leaves 180 payload bytes for a length of 200,
    // so numbering and length both fail while the padding holds. Numbering from 0 spoils just the
    // numbers: two packets for 120 bytes are right. A length past the packets yields the 180 bytes
    // that came, without filling up to 200.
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
        ASSERT_FALSE(decoder.transfers.empty());
        // The closing packet is the last frame of every case, so the report it ends is the last
        // one.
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
    // The last packet is 7 bytes short of full, so the wrap and the padding are tested in the same
    // transfer.
    const QByteArray content = randomBytes(size, 2);
    const QByteArray wire = transfer('P', 0, content);
    // Offsets count frames from 0: frame 65,534 carries the number 65,535, the next one 0, the one
    // after it 1.
    ASSERT_EQ(wire.mid(65534LL * 64, 4), fromHex("5000ffff"));
    ASSERT_EQ(wire.mid(65535LL * 64, 4), fromHex("50000000"));
    ASSERT_EQ(wire.mid(65536LL * 64, 4), fromHex("50000001"));

    Decoder decoder;
    decoder.feed(wire);
    ASSERT_EQ(decoder.transfers.size(), 1u);
    const TransferReport &r = decoder.transfers.front();
    // Larger than 16 bits can hold, so the count cannot come from the packet numbers.
    EXPECT_EQ(r.packets, 65537);
    EXPECT_TRUE(r.numberingOk);
    EXPECT_TRUE(r.lengthOk);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.content, content);

    // A sender that jumps from 0xFFFF to 1, skipping 0, does not get a clean transfer.
    QByteArray skipped = dataPackets('P', 0, content);
    // Cuts exactly one frame out, so the frames behind it stay on their 64-byte boundaries and the
    // numbering is the one thing disturbed.
    skipped.remove(65535LL * 64, 64);
    skipped += closingPacket('P', quint32(size));
    Decoder strict;
    strict.feed(skipped);
    // How many reports come out is not fixed, because the second packet numbered 1 may be read as
    // a restart.
    ASSERT_FALSE(strict.transfers.empty());
    const TransferReport &last = strict.transfers.back();
    EXPECT_FALSE(last.numberingOk && last.lengthOk && last.content == content);
}

TEST(DetectorSimDecoder, SplitsTransfersAtTheirBoundaries)
{
    // The sizes are no multiples of 60, so both contents end in a padded packet: 130 = 60 + 60 +
    // 10 and 70 = 60 + 10.
    const QByteArray a = randomBytes(130, 3), b = randomBytes(70, 4);

    // A new transfer starting without a closing packet cuts the old one off.
    Decoder restarted;
    // Five data packets numbered 1, 2, 3, 1, 2 and one closing packet. The second 1 ends the first
    // transfer and opens the next.
    restarted.feed(dataPackets('G', 0, a) + transfer('G', 0, b));
    ASSERT_EQ(restarted.transfers.size(), 2u);
    EXPECT_FALSE(restarted.transfers[0].closed);
    EXPECT_EQ(restarted.transfers[0].packets, 3);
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
    // The numbering is judged for each transfer on its own, so starting again from 1 is right here
    // and not a gap.
    EXPECT_TRUE(sounds.transfers[1].numberingOk && sounds.transfers[1].lengthOk);

    // Byte 1 changing in the middle is another transfer, which did not start at 1.
    Decoder switched;
    // Packet 2 would continue sound 7 by its number, but byte 1 now says 9. That has to win, or
    // two sounds would be joined in one content.
    switched.feed(dataPacket('S', 7, 1, a.left(60)) + dataPacket('S', 9, 2, a.mid(60, 60)) + closingPacket('S', 120));
    ASSERT_EQ(switched.transfers.size(), 2u);
    EXPECT_FALSE(switched.transfers[0].closed);
    EXPECT_FALSE(switched.transfers[1].numberingOk);

    // An empty content is a closing packet alone.
    Decoder empty;
    // Nothing was open before, so the closing packet alone must still make a report.
    empty.feed(closingPacket('P', 0));
    ASSERT_EQ(empty.transfers.size(), 1u);
    EXPECT_EQ(empty.transfers[0].packets, 0);
    EXPECT_TRUE(empty.transfers[0].lengthOk);
    EXPECT_TRUE(empty.transfers[0].content.isEmpty());

    // Going away in the middle.
    Decoder cut;
    cut.feed(dataPackets('G', 0, a));
    EXPECT_TRUE(cut.transfers.empty());
    // Stands for the device being unplugged: the open transfer is handed out as it is, without a
    // length and not closed.
    cut.tracker.cutOff();
    ASSERT_EQ(cut.transfers.size(), 1u);
    EXPECT_FALSE(cut.transfers[0].closed);
    EXPECT_EQ(cut.transfers[0].content, a + QByteArray(50, '\0'));
    // The first call left nothing open, so the count must stay at one.
    cut.tracker.cutOff();
    EXPECT_EQ(cut.transfers.size(), 1u);
}

TEST(DetectorSimDecoder, SameResultWhateverTheReadSizes)
{
    // 64 bytes of 0x01: no known kind letter and not the start of a request.
    QByteArray unknownFrame(64, '\x01');
    const QByteArray wire = infoRequest() + transfer('S', 7, randomBytes(61, 5)) + unknownFrame
                            + transfer('G', 0, randomBytes(1000, 6)) + infoRequest();
    // The whole input in one read is the yardstick for the loop below, so its counts are asserted
    // before anything is compared with it.
    Decoder whole;
    whole.feed(wire);
    ASSERT_EQ(whole.transfers.size(), 2u);
    ASSERT_EQ(whole.infos, 2);
    ASSERT_EQ(whole.unknown, 1);

    // With 63 or 65 the frame boundary drifts by one byte per read, so a frame is cut at a
    // different place each time. 64 never cuts one.
    for (qsizetype chunk : {1, 3, 63, 64, 65, 127, 200, 4096}) {
        SCOPED_TRACE(chunk);
        Decoder split;
        split.feed(wire, chunk);
        EXPECT_EQ(split.infos, 2);
        EXPECT_EQ(split.unknown, 1);
        // 24 frames went in, so a remainder here would mean that bytes were lost or counted twice.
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
    // 202 bytes: three whole frames and ten bytes of a fourth.
    const QByteArray wire = QByteArray(64, 'a') + QByteArray(64, 'b') + QByteArray(64, 'c') + QByteArray(10, 'd');
    FrameAssembler assembler;
    QByteArray seen;
    // Leaves 30 bytes waiting, so the second feed has to join old and new bytes before it can
    // deliver the 'a' frame.
    assembler.feed(wire.constData(), 30, [&](const std::uint8_t *) { return true; });
    assembler.feed(wire.constData() + 30, wire.size() - 30, [&](const std::uint8_t *frame) {
        seen += char(frame[0]);
        // False for 'b' and true for the rest: 'a' and 'b' are seen, 'c' is not.
        return frame[0] != 'b';
    });
    EXPECT_EQ(seen, "ab"_ba);
    // What followed the stop is gone; a reset starts a clean stream.
    assembler.reset();
    // A byte left over here would shift every frame of the next connection.
    EXPECT_EQ(assembler.pending(), 0);
}

// ---------------------------------------------------------------------------
// Identity answer, texts and tags

TEST(DetectorSimProtocol, InfoAnswerLayout)
{
    // A default identity is model 3, database 15.12.15, firmware 01.05 and plate 1.2, the values
    // the program tests expect when no option is given. The zero after the serial is a fixed byte
    // of the layout.
    EXPECT_EQ(buildInfoAnswer(Identity{}), fromHex("0003" "0123456789abcdef01234567" "00" "0f0c0f" "30313035" "0102"));

    Identity custom;
    custom.model = 0x0102;
    // Holds 00 and ff, so a serial handled as text or cut at a zero byte would be noticed.
    custom.serial = {0x12, 0xab, 0x00, 0xff, 1, 2, 3, 4, 5, 6, 7, 8};
    custom.database = {5, 3, 16};
    // The four characters go out unchanged: 41 62 2e 39. The structure itself does not ask for
    // digits.
    custom.firmware = {{'A', 'b', '.', '9'}};
    custom.plate = {255, 0};
    EXPECT_EQ(buildInfoAnswer(custom), fromHex("0102" "12ab00ff0102030405060708" "00" "050310" "41622e39" "ff00"));
}

TEST(DetectorSimProtocol, ParsesVersionTexts)
{
    // The three numbers keep the order of the text, and 255 below is the most a part can hold, as
    // each travels as one byte.
    EXPECT_EQ(parseDbVersion(u"16.3.26"), (DbVersion{16, 3, 26}));
    EXPECT_EQ(parseDbVersion(u"0.0.255"), (DbVersion{0, 0, 255}));
    EXPECT_EQ(parseFwVersion(u"01.05"), (FwVersion{{'0', '1', '0', '5'}}));
    EXPECT_EQ(parsePlateVersion(u"1.2"), (PlateVersion{1, 2}));
    EXPECT_EQ(parseModel(u"65535"), std::optional<std::uint16_t>(65535));
    // Hex digits in either case, two for each of the 12 bytes.
    EXPECT_EQ(parseSerial(u"00FFaa0102030405060708ff"),
              (std::optional<SerialNumber>(SerialNumber{0, 0xff, 0xaa, 1, 2, 3, 4, 5, 6, 7, 8, 0xff})));

    // "1.1.2026" is the likely slip of writing a full year; 2026 does not fit in a byte.
    for (const QString &bad : {u""_s, u"16.3"_s, u"16.3.26.1"_s, u"16..26"_s, u"256.1.1"_s, u"1.1.2026"_s,
                               u"-1.1.1"_s, u"+1.1.1"_s, u" 1.1.1"_s, u"a.b.c"_s})
        EXPECT_FALSE(parseDbVersion(bad)) << bad.toStdString();
    // In "0 .05" the length and the dot are right, so the space has to be caught by a check of the
    // characters.
    for (const QString &bad : {u"1.05"_s, u"01.5"_s, u"01,05"_s, u"01.055"_s, u"0 .05"_s, u"01.0\u00e9"_s})
        EXPECT_FALSE(parseFwVersion(bad)) << bad.toStdString();
    for (const QString &bad : {u"1"_s, u"1.2.3"_s, u"1.256"_s, u".2"_s})
        EXPECT_FALSE(parsePlateVersion(bad)) << bad.toStdString();
    // 65536 is one past what the two bytes of the model hold. Hex notation and a trailing space
    // are refused too, although the number in them could be read.
    for (const QString &bad : {u""_s, u"65536"_s, u"-1"_s, u"0x10"_s, u"3 "_s})
        EXPECT_FALSE(parseModel(bad)) << bad.toStdString();
    for (const QString &bad : {u"0123456789abcdef0123456"_s, u"0123456789abcdef012345678"_s,
                               u"0123456789abcdef0123456g"_s, u"+123456789abcdef01234567"_s})
        EXPECT_FALSE(parseSerial(bad)) << bad.toStdString();
}

TEST(DetectorSimProtocol, ReadsVersionTagsAtTheStartOfAnImage)
{
    // Starts with a newline, as randomBytes puts one at offset 0, so on its own it cannot be taken
    // for a tagged image.
    const QByteArray rest = randomBytes(500, 7);
    // Whatever follows the newline is image data and must not influence the version, nor does the
    // tag need anything behind it, as the next case shows.
    EXPECT_EQ(databaseTag("CORVANE-DB 16.3.26\n"_ba + rest), (DbVersion{16, 3, 26}));
    EXPECT_EQ(databaseTag("CORVANE-DB 1.12.0\n"_ba), (DbVersion{1, 12, 0}));
    EXPECT_EQ(firmwareTag("CORVANE-FW 02.17\n"_ba + rest), (FwVersion{{'0', '2', '1', '7'}}));

    // The first text lacks the newline, so the version may be incomplete: more digits could have
    // followed.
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
        // classifyFrame gets a bare pointer without a length, so what is passed in has to be a
        // full 64-byte frame. Every frame below is built that way.
        return classifyFrame(reinterpret_cast<const std::uint8_t *>(frame.constData()));
    };
    EXPECT_EQ(type(infoRequest()), FrameType::Info);
    EXPECT_EQ(type(dataPacket('S', 7, 2, "x"_ba)), FrameType::Data);
    // Bytes 2 and 3 are ff here as in a closing packet, but byte 1 is 0, so packet 65,535 stays
    // data.
    EXPECT_EQ(type(dataPacket('G', 0, 0xffff, "x"_ba)), FrameType::Data);
    EXPECT_EQ(type(closingPacket('P', 5)), FrameType::Closing);
    // The kinds are upper-case letters; 'g' is not one of them.
    EXPECT_EQ(type(dataPacket('g', 0, 1, "x"_ba)), FrameType::Unknown);
    QByteArray almostInfo = infoRequest();
    // Spoils the last of the four letters, so comparing fewer of them would not be enough.
    almostInfo[3] = 'x';
    EXPECT_EQ(type(almostInfo), FrameType::Unknown);
}

TEST(DetectorSimOptions, ValidatesTheCommandLine)
{
    auto parse = [](QStringList args) {
        // Without a program name in front, the first real option would be skipped as if it were
        // one.
        args.prepend(u"corvane-detector-sim"_s);
        return parseCommandLine(args);
    };
    using Outcome = ParsedCommandLine::Outcome;

    const ParsedCommandLine full = parse({u"--link"_s, u"/tmp/l"_s, u"--journal"_s, u"/tmp/j"_s, u"--state"_s,
                                          u"/tmp/s"_s, u"--model"_s, u"4"_s, u"--serial"_s,
                                          u"aabbccddeeff001122334455"_s, u"--db=1.2.3"_s, u"--fw"_s, u"09.99"_s,
                                          u"--plate"_s, u"2.5"_s, u"--short-answer"_s, u"--unplug-after-packets"_s,
                                          u"10"_s, u"--stall-after-packets"_s, u"7"_s, u"--rate"_s, u"1000000"_s});
    ASSERT_EQ(full.outcome, Outcome::Run) << full.error.toStdString();
    // Checks all identity options in one comparison: model 4, the serial, 1.2.3, "0999" and 2.5.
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
    // 0 stands for an option that was not given, which is why the packet counts and delays refuse
    // a 0 on the command line.
    EXPECT_EQ(minimal.options.rate, 0);
    EXPECT_EQ(minimal.options.unplugAfterPackets, 0);
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--no-answer"_s}).options.answer, AnswerMode::None);
    EXPECT_EQ(parse({u"--help"_s}).outcome, Outcome::Help);
    EXPECT_EQ(minimal.options.board, BoardMode::Detector);
    EXPECT_EQ(minimal.options.answerAfterMs, 0);
    const std::pair<const char16_t *, BoardMode> boards[] = {
        {u"echo", BoardMode::Echo}, {u"chatty", BoardMode::Chatty}, {u"junk24", BoardMode::Junk24}};
    // Board names are taken as text and the mode comes back as an enum value, so a swapped pair
    // would fail here.
    for (const auto &[name, mode] : boards)
        EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--board"_s, QString::fromUtf16(name)}).options.board, mode);
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"5"_s}).options.answerAfterMs, 5000);
    // Half a second is 500 ms, so the value must not be read as a whole number first.
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--answer-after"_s, u"0.5"_s}).options.answerAfterMs, 500);

    // The first entry is an empty list. The board entries with --no-answer and --answer-after are
    // refused because those options belong to the detector's own answer, which another board does
    // not give.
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
        // The outcome alone would not help the caller; a message has to come with it.
        EXPECT_FALSE(parsed.error.isEmpty());
    }

    // After an image: a restart, or no version taken.
    EXPECT_EQ(minimal.options.restartAfterFirmwareMs, 0);
    // Off unless asked for, so a plain run takes over the version of an image it stores.
    EXPECT_FALSE(minimal.options.keepVersion);
    const ParsedCommandLine after =
        parse({u"--link"_s, u"/tmp/l"_s, u"--restart-after-firmware"_s, u"1.5"_s, u"--keep-version"_s});
    ASSERT_EQ(after.outcome, Outcome::Run) << after.error.toStdString();
    EXPECT_EQ(after.options.restartAfterFirmwareMs, 1500);
    EXPECT_TRUE(after.options.keepVersion);
    EXPECT_EQ(parse({u"--link"_s, u"/tmp/l"_s, u"--restart-after-firmware=3"_s}).options.restartAfterFirmwareMs, 3000);
    // The empty text is a value that was given, unlike an option that is left out, and has to be
    // an error.
    for (const QString &seconds : {u"0"_s, u"-1"_s, u"+2"_s, u"soon"_s, u""_s, u"nan"_s, u"inf"_s, u"100000"_s}) {
        const ParsedCommandLine parsed = parse({u"--link"_s, u"/tmp/l"_s, u"--restart-after-firmware"_s, seconds});
        EXPECT_EQ(parsed.outcome, Outcome::Error) << seconds.toStdString();
    }
}

TEST(DetectorSimJournal, LinesAreJson)
{
    // Filled by hand, without the decoder, so a failure here points at the journal line.
    // numberingOk keeps its default, which the line is expected to show as true.
    TransferReport report;
    report.kind = 'S';
    report.byte1 = 7;
    report.packets = 2;
    report.length = 61;
    report.content = randomBytes(61, 8);
    report.lengthOk = true;
    report.closed = true;
    // Text that is not valid JSON gives a null document and an empty object, so every check below
    // would fail.
    const QJsonObject line = QJsonDocument::fromJson(transferLine(report)).object();
    EXPECT_EQ(line.value(u"transfer"_s).toString(), u"S"_s);
    EXPECT_EQ(line.value(u"byte1"_s).toInt(), 7);
    EXPECT_EQ(line.value(u"packets"_s).toInt(), 2);
    EXPECT_EQ(line.value(u"length"_s).toInt(), 61);
    EXPECT_EQ(line.value(u"sha256"_s).toString(), sha256(report.content));
    EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"closed"_s).toBool());

    report.length.reset();
    report.closed = false;
    const QJsonObject cut = QJsonDocument::fromJson(transferLine(report)).object();
    // A cut-off transfer has no length. The line says so with null, so that a reader can tell it
    // from a length of 0.
    EXPECT_TRUE(cut.value(u"length"_s).isNull());
    EXPECT_FALSE(cut.value(u"closed"_s).toBool());

    // A newline inside the text must be escaped, or one entry would spread over two lines.
    const QString awkward = u"a \"quoted\" \\ back\tslash\n\u0001 \u00e9"_s;
    const QJsonObject escaped = QJsonDocument::fromJson(JsonLine().add("text", awkward).text()).object();
    EXPECT_EQ(escaped.value(u"text"_s).toString(), awkward);

    // 'x' is not a kind, so this is a frame the simulator can meet but not decode. All 64 bytes
    // appear as hex.
    const QByteArray unknown = unknownFrameLine(reinterpret_cast<const std::uint8_t *>(closingPacket('x', 1).constData()));
    EXPECT_EQ(QJsonDocument::fromJson(unknown).object().value(u"hex"_s).toString(),
              QString::fromLatin1(closingPacket('x', 1).toHex()));
}

TEST(DetectorSimStateStore, KeepsImagesAndVersions)
{
    // 'G' and 'P' have one file each. Sounds are told apart by byte 1, written with at least two
    // digits.
    EXPECT_EQ(StateStore::imageFileName('G', 0), u"database.bin"_s);
    EXPECT_EQ(StateStore::imageFileName('P', 0), u"firmware.bin"_s);
    EXPECT_EQ(StateStore::imageFileName('S', 7), u"sound-07.bin"_s);
    EXPECT_EQ(StateStore::imageFileName('S', 64), u"sound-64.bin"_s);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // prepare has to create both folder levels before anything can be stored.
    const StateStore store(dir.filePath(u"state/deeper"_s));
    QString error;
    ASSERT_TRUE(store.prepare(&error)) << error.toStdString();
    const QByteArray image = randomBytes(1000, 9);
    ASSERT_TRUE(store.storeImage(u"database.bin"_s, image, &error)) << error.toStdString();
    // Read through the file system and not through the store, so the file name and the exact bytes
    // are both checked.
    QFile stored(dir.filePath(u"state/deeper/database.bin"_s));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), image);

    Identity written;
    written.database = {16, 3, 26};
    written.firmware = {{'0', '2', '1', '7'}};
    ASSERT_TRUE(store.saveVersions(written, &error)) << error.toStdString();
    Identity restored;
    // The versions are kept, the model is not: it has to come through loadVersions as it was set.
    restored.model = 2;
    store.loadVersions(restored);
    EXPECT_EQ(restored.database, written.database);
    EXPECT_EQ(restored.firmware, written.firmware);
    EXPECT_EQ(restored.model, 2);

    // No folder, nothing kept and nothing changed.
    Identity untouched;
    // A store without a folder must leave the identity at its defaults.
    StateStore().loadVersions(untouched);
    EXPECT_EQ(untouched.database, Identity{}.database);
}

// ---------------------------------------------------------------------------
// The real program on a pseudo-terminal

constexpr int kDeadlineMs = 30000;

// Polls the condition until it holds or the time is up. The default of 30 seconds is a limit for
// slow machines, not a delay: it returns as soon as the condition is true.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kDeadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The condition is tried once more after the deadline, in case it came true during the
        // last wait.
        if (clock.elapsed() > timeoutMs)
            return condition();
        // Waits with the event loop running, so Qt can go on handling events in the meantime.
        QTest::qWait(5);
    }
    return true;
}

bool linkExists(const QString &path)
{
    struct stat st;
    // lstat looks at the link itself. A link whose target is gone still counts as existing,
    // whereas QFileInfo::exists would follow it and say no.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// One side of the pty as a program opens it.
class Port
{
public:
    explicit Port(const QString &path, bool raw = true)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC
        // keeps the descriptor out of programs started later.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd >= 0 && raw) {
            // Starts from the current settings and changes them to raw, so bytes such as newline,
            // 0x03 or 0x11 pass unaltered. With raw false the terminal stays as it was found.
            termios tio{};
            ::tcgetattr(m_fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Port()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would own the same descriptor and close it a second time.
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Written the way the program writes: one frame per call. Returns the
    // errno of the first failed write, 0 when all went.
    int writeFrames(const QByteArray &frames)
    {
        // The descriptor is blocking: when the pty is full, a write waits until the simulator
        // reads on.
        for (qsizetype pos = 0; pos < frames.size(); pos += 64) {
            const qsizetype n = qMin<qsizetype>(64, frames.size() - pos);
            const ssize_t written = ::write(m_fd, frames.constData() + pos, std::size_t(n));
            if (written < 0)
                return errno;
            // A short write sets no errno, so EAGAIN serves as a nonzero result to tell it from
            // success.
            if (written != n)
                return EAGAIN;
        }
        return 0;
    }

    // Returns as soon as count bytes are there. After the timeout or once the device is gone it
    // returns what came so far, so callers have to check the size.
    QByteArray read(qsizetype count, int timeoutMs = kDeadlineMs)
    {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (out.size() < count && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            // Waits in steps of 50 ms so the deadline is looked at regularly. A poll that was
            // interrupted is simply repeated.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[256];
            // Never takes more than asked for. Surplus bytes stay in the port for the next read,
            // which is how ShortAnswerIs23Bytes notices a byte too many.
            const ssize_t n = ::read(m_fd, buffer, std::size_t(qMin<qsizetype>(sizeof buffer, count - out.size())));
            // An unplugged device shows up here as an end of file or an error; waiting longer
            // would bring nothing.
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

    // Whatever arrives within a short while. Only used to look for bytes that
    // must not come, where a slow simulator can make the check pass but never fail.
    QByteArray readStray(int ms = 300)
    {
        QByteArray out;
        pollfd p{m_fd, POLLIN, 0};
        // The time starts again with each arrival, so this returns after ms of silence and not ms
        // after the call.
        while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

private:
    int m_fd = -1;
};

// A running simulator in a temporary folder of its own.
class Sim : public DetectorSimProcess
{
public:
    Sim()
        : DetectorSimProcess(program())
    {
    }
    // The build has to define CORVANE_BIN_DIR as a string literal; the two literals are joined at
    // compile time.
    static QString program() { return QStringLiteral(CORVANE_BIN_DIR "/corvane-detector-sim"); }
    QByteArray stateFile(const QString &name) const { return stored(name); }
};

// Builds the answer with the InfoAnswer helper and not with the simulator's buildInfoAnswer, so
// the program is not compared with its own code.
QByteArray expectedAnswer(int model, const char *serialHex, std::array<int, 3> db, const char *fw, std::array<int, 2> plate)
{
    // The firmware text is given with its dot, and remove(2, 1) takes it out: "01.05" becomes
    // "0105".
    return corvane::test::InfoAnswer()
        .model(model)
        .serial(fromHex(serialHex))
        .database(db[0], db[1], db[2])
        .firmware(QByteArray(fw).remove(2, 1))
        .plate(plate[0], plate[1])
        .bytes();
}

TEST(DetectorSimProgram, AnswersInfoWithTheConfiguredIdentity)
{
    struct Case {
        QStringList options;
        QByteArray answer;
    };
    // The first case has no options and pins the defaults. In the second, model 258 is 01 02 on
    // the wire, and the serial holds 00, ff, 0a and 0d, the last two being bytes a terminal in
    // cooked mode would change.
    const Case cases[] = {
        {{}, expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2})},
        {{u"--model"_s, u"258"_s, u"--serial"_s, u"12AB00ff0a0d000000000001"_s, u"--db"_s, u"5.3.16"_s, u"--fw"_s,
          u"Ab.9z"_s, u"--plate"_s, u"3.14"_s},
         expectedAnswer(258, "12ab00ff0a0d000000000001", {5, 3, 16}, "Ab.9z", {3, 14})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        ASSERT_EQ(c.answer.size(), 24);
        // A new simulator for each case, as its identity is set on the command line. The port can
        // be opened after start, when the link is there.
        Sim sim;
        ASSERT_TRUE(sim.start(c.options));
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // Twice, as a program identifies again after every database or firmware load.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(port.writeFrames(infoRequest()), 0);
            EXPECT_EQ(port.read(24), c.answer);
        }
        // The journal is written by another process, so having the answer does not mean its line
        // can already be read.
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
        const QJsonObject line = sim.journalWith(u"frame"_s).first();
        EXPECT_EQ(line.value(u"frame"_s).toString(), u"info"_s);
        EXPECT_TRUE(line.value(u"answered"_s).toBool());
        EXPECT_EQ(line.value(u"bytes"_s).toInt(), 24);
        EXPECT_TRUE(line.value(u"padding_ok"_s).toBool());
        // The link must be gone after a normal end, or the next program would open a device that
        // no longer exists.
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_FALSE(linkExists(sim.link()));
    }
}

TEST(DetectorSimProgram, StoresTransfersByteForByte)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());

    // 3001 bytes leave a single byte for packet 51, 60 fill one packet exactly, and 61 spill one
    // byte into a second.
    const QByteArray database = randomBytes(3001, 10);
    const QByteArray firmware = randomBytes(60, 11);
    const QByteArray sound = randomBytes(61, 12);
    // Three transfers in one go without waiting, so the simulator has to find the boundaries
    // itself.
    ASSERT_EQ(port.writeFrames(transfer('G', 0, database) + transfer('P', 0, firmware) + transfer('S', 7, sound)), 0);
    // A frame no detector knows is journalled with its bytes.
    QByteArray unknown = QByteArray(64, '\0');
    unknown[0] = 'Z';
    unknown[63] = '\x7f';
    ASSERT_EQ(port.writeFrames(unknown), 0);

    // The unknown frame was sent last and frames are handled in order, so once its line is there
    // the three transfers are journalled too.
    ASSERT_TRUE(sim.waitForJournal(u"hex"_s, 1));
    const QList<QJsonObject> transfers = sim.journalWith(u"transfer"_s);
    ASSERT_EQ(transfers.size(), 3);
    struct Expected {
        const char *kind;
        int byte1;
        QByteArray content;
        QString file;
    };
    // In the order of sending, which the journal has to keep, since the lines are compared by
    // index.
    const Expected expected[] = {
        {"G", 0, database, u"database.bin"_s},
        {"P", 0, firmware, u"firmware.bin"_s},
        {"S", 7, sound, u"sound-07.bin"_s},
    };
    for (int i = 0; i < 3; ++i) {
        const Expected &e = expected[i];
        SCOPED_TRACE(e.kind);
        const QJsonObject &line = transfers[i];
        EXPECT_EQ(line.value(u"transfer"_s).toString(), QLatin1String(e.kind));
        EXPECT_EQ(line.value(u"byte1"_s).toInt(), e.byte1);
        // 51, 1 and 2 packets; the closing packet is not counted.
        EXPECT_EQ(line.value(u"packets"_s).toInt(), (e.content.size() + 59) / 60);
        EXPECT_EQ(line.value(u"length"_s).toInteger(), e.content.size());
        EXPECT_EQ(line.value(u"sha256"_s).toString(), sha256(e.content));
        EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
        EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
        EXPECT_TRUE(line.value(u"padding_ok"_s).toBool());
        EXPECT_TRUE(line.value(u"closed"_s).toBool());
        // The digest shows what was received, this what reached the disk.
        EXPECT_EQ(sim.stateFile(e.file), e.content);
    }
    EXPECT_EQ(sim.journalWith(u"hex"_s).first().value(u"hex"_s).toString(), QString::fromLatin1(unknown.toHex()));
    // Only the images and nothing half-written lie in the folder.
    EXPECT_EQ(QDir(sim.stateDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"database.bin"_s, u"firmware.bin"_s, u"sound-07.bin"_s}));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(DetectorSimProgram, KeepsUpWithAFullSizeDatabase)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // The largest database a file may hold: 52,412 packets, the last with 44 bytes.
    const QByteArray database = randomBytes(3144704, 13);
    // 52,411 full packets hold 3,144,660 bytes and the last one the other 44. With the closing
    // packet that makes 52,413 frames.
    const QByteArray wire = transfer('G', 0, database);
    ASSERT_EQ(wire.size(), 52413LL * 64);
    // 0x002ffc00 is 3,144,704, the length the closing packet must carry.
    ASSERT_EQ(wire.right(64).left(8), fromHex("47ffffff002ffc00"));
    // Over 3 MB go through a pty that buffers a tiny part of that, so this call returns only if
    // the simulator keeps reading while it is being written to.
    ASSERT_EQ(port.writeFrames(wire), 0);

    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    const QJsonObject line = sim.journalWith(u"transfer"_s).first();
    EXPECT_EQ(line.value(u"packets"_s).toInt(), 52412);
    EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
    // Compared by digest first, then below by the stored bytes.
    EXPECT_EQ(line.value(u"sha256"_s).toString(), sha256(database));
    EXPECT_EQ(sim.stateFile(u"database.bin"_s), database);
}

TEST(DetectorSimProgram, PacesReadingAtTheGivenRate)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--rate"_s, u"40000"_s}));
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // Bigger than the pty's buffers, so the writer has to wait for the reader.
    const QByteArray firmware = randomBytes(30000, 14);
    // 500 data packets, a closing packet and two requests: 503 frames, 32,192 bytes. The test does
    // not measure time; it checks that slow reading loses nothing and keeps the order.
    ASSERT_EQ(port.writeFrames(infoRequest() + transfer('P', 0, firmware) + infoRequest()), 0);
    // Two answers of 24 bytes. The first has been waiting in the pty since before the transfer was
    // through.
    EXPECT_EQ(port.read(48).size(), 48);
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    const QJsonObject line = sim.journalWith(u"transfer"_s).first();
    EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
    EXPECT_EQ(sim.stateFile(u"firmware.bin"_s), firmware);
}

TEST(DetectorSimProgram, ShortAnswerIs23Bytes)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--short-answer"_s}));
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // The short answer is the full one without its last byte, so the same builder serves for both.
    const QByteArray full = expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2});
    // Two answers back to back: a 24th byte would shift the second one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        // Asks for exactly 23 bytes. Were a 24th sent, it would become the first byte of the next
        // round's read.
        EXPECT_EQ(port.read(23), full.left(23));
    }
    ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
    EXPECT_EQ(sim.journalWith(u"frame"_s).first().value(u"bytes"_s).toInt(), 23);
    // Catches a surplus byte after the second answer, which no later read would show.
    EXPECT_TRUE(port.readStray().isEmpty());
}

TEST(DetectorSimProgram, NoAnswerStaysSilent)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--no-answer"_s}));
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    ASSERT_EQ(port.writeFrames(infoRequest()), 0);
    // The line proves that the request was received. Without it, silence might just mean that the
    // simulator had not read yet.
    ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 1));
    const QJsonObject line = sim.journalWith(u"frame"_s).first();
    EXPECT_FALSE(line.value(u"answered"_s).toBool());
    EXPECT_EQ(line.value(u"bytes"_s).toInt(), 0);
    EXPECT_TRUE(port.readStray().isEmpty());
    // Transfers are still taken.
    ASSERT_EQ(port.writeFrames(transfer('S', 1, "abc"_ba)), 0);
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    EXPECT_EQ(sim.stateFile(u"sound-01.bin"_s), "abc"_ba);
    // A sound's line names its number under a key of its own, besides byte1.
    EXPECT_EQ(sim.journalWith(u"transfer"_s).first().value(u"sound"_s).toInt(), 1);
    EXPECT_TRUE(sim.waitForOutput("sound 1 stored: 3 bytes"));
}

// The frames a board journalled, by kind.
QStringList framesIn(const Sim &sim)
{
    // Keeps the order of the journal, which is the order in which the frames reached the board.
    QStringList frames;
    for (const QJsonObject &line : sim.journalWith(u"frame"_s))
        frames.append(line.value(u"frame"_s).toString());
    return frames;
}

TEST(DetectorSimProgram, AnotherBoardPlaysItsPartAndJournalsWhatReachedIt)
{
    // As long as a real answer, so a program cannot tell the two apart by counting bytes.
    const QByteArray junk = fromHex("0001a55ac33c0ff096691122334400ffff7f010203040000");
    ASSERT_EQ(junk.size(), 24);
    const QByteArray data = dataPacket('G', 0, 1, "abc");
    {
        SCOPED_TRACE("echo");
        Sim sim;
        ASSERT_TRUE(sim.start({u"--board"_s, u"echo"_s}));
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        ASSERT_EQ(port.writeFrames(infoRequest() + data), 0);
        // Two frames of 64 bytes, returned unchanged and in order, the data packet included.
        EXPECT_EQ(port.read(128), infoRequest() + data) << "every byte comes back";
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
        EXPECT_EQ(framesIn(sim), QStringList({u"info"_s, u"data"_s}));
        // The frame line for the data packet was waited for above, so a transfer is missing
        // because none was recorded, not because it is late.
        EXPECT_TRUE(sim.journalWith(u"transfer"_s).isEmpty()) << "a board stores nothing";
    }
    {
        SCOPED_TRACE("junk24");
        Sim sim;
        ASSERT_TRUE(sim.start({u"--board"_s, u"junk24"_s}));
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // Asked twice, to see that the same bytes come for each request.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(port.writeFrames(infoRequest()), 0);
            EXPECT_EQ(port.read(24), junk);
        }
        // More than 24 bytes per request would have shifted the second round or would be found
        // here.
        EXPECT_TRUE(port.readStray().isEmpty()) << "24 bytes a request, nothing more";
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
        EXPECT_EQ(framesIn(sim), QStringList({u"info"_s, u"info"_s}));
        EXPECT_EQ(sim.journalWith(u"frame"_s).first().value(u"bytes"_s).toInt(), 24);
    }
    {
        SCOPED_TRACE("chatty");
        Sim sim;
        ASSERT_TRUE(sim.start({u"--board"_s, u"chatty"_s}));
        // Lines come unasked, before anything is written and also after a
        // request, which gets no answer of its own. The port is left as the
        // board set it (raw), so that none of its lines echo back into it.
        Port port(sim.link(), false);
        ASSERT_TRUE(port.isOpen());
        // Nothing has been written yet, so these bytes cannot be a reply.
        const QByteArray unasked = port.read(200);
        EXPECT_EQ(unasked.size(), 200);
        EXPECT_TRUE(unasked.contains("$GP")) << unasked.constData();
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        // Another 200 bytes after the request: the stream goes on as before.
        EXPECT_EQ(port.read(200).size(), 200);
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 1));
        // Had the terminal echoed the board's output, its own lines would have come in as further
        // frames.
        EXPECT_EQ(framesIn(sim), QStringList({u"info"_s})) << "its own lines never come back to it";
        EXPECT_FALSE(sim.journalWith(u"frame"_s).first().value(u"answered"_s).toBool());
    }
}

TEST(DetectorSimProgram, AnswersOnlyOnceStartedAfterEachPlugIn)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--answer-after"_s, u"1.5"_s}));
    // Opens the port anew for each question and gives up after 300 ms, so a silent device yields
    // an empty array without a long wait. The short time matters for the first question, which has
    // to fall within the 1.5 seconds of starting up.
    const auto ask = [&sim] {
        Port port(sim.link());
        if (!port.isOpen() || port.writeFrames(infoRequest()) != 0)
            return QByteArray();
        return port.read(24, 300);
    };
    // The second round shows that the start-up time runs again after every plug-in and not just
    // once per process.
    for (int plug = 0; plug < 2; ++plug) {
        SCOPED_TRACE(plug);
        EXPECT_TRUE(ask().isEmpty()) << "still starting up";
        QByteArray answer;
        // Asks again and again until a reply comes. Requests sent too early are journalled as
        // unanswered and not answered late.
        EXPECT_TRUE(waitUntil([&] {
            answer = ask();
            return !answer.isEmpty();
        }));
        EXPECT_EQ(answer, expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2}));
        ASSERT_TRUE(sim.unplug());
        ASSERT_TRUE(sim.plugBack());
    }
    // Looks at the first frame line alone, the request sent right after the start. It stays false
    // if there is no such line, so an empty journal fails too.
    bool silentFirst = false;
    for (const QJsonObject &line : sim.journalWith(u"frame"_s)) {
        silentFirst = !line.value(u"answered"_s).toBool();
        break;
    }
    EXPECT_TRUE(silentFirst);
}

TEST(DetectorSimProgram, UnplugsAfterTheGivenPacket)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--unplug-after-packets"_s, u"3"_s}));
    // 60 bytes each; the unplugging after packet 3 leaves 180 of the 300 bytes delivered.
    const QByteArray database = randomBytes(300, 15);  // 5 packets
    {
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // The request comes first to show that it is not counted: if it were, the device would be
        // gone after two data packets and the journal would say 2.
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        ASSERT_EQ(port.read(24).size(), 24);
        // Stops at exactly three frames, so the write itself succeeds and the failure is left for
        // the next one.
        ASSERT_EQ(port.writeFrames(dataPackets('G', 0, database).left(3 * 64)), 0);
        ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
        // The device is gone: the next write fails as on a pulled USB cable.
        EXPECT_EQ(port.writeFrames(dataPackets('G', 0, database).mid(3 * 64, 64)), EIO);
    }
    // The first event is the plugging in at the start, the second the unplugging.
    ASSERT_TRUE(sim.waitForJournal(u"event"_s, 2));
    const QList<QJsonObject> transfers = sim.journalWith(u"transfer"_s);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_FALSE(transfers[0].value(u"closed"_s).toBool());
    EXPECT_EQ(transfers[0].value(u"packets"_s).toInt(), 3);
    // The digest covers the three packets that came. No padding is involved, as each of them was
    // full.
    EXPECT_EQ(transfers[0].value(u"sha256"_s).toString(), sha256(database.left(180)));
    EXPECT_EQ(sim.journalWith(u"event"_s).last().value(u"event"_s).toString(), u"unplugged"_s);
    // An image that was not closed must not be stored, not even in part.
    EXPECT_TRUE(sim.stateFile(u"database.bin"_s).isEmpty());

    // Plugged back in, it works again and does not unplug a second time.
    ::kill(sim.pid(), SIGUSR2);
    // The link comes back when the simulator has handled the signal, so the port must not be
    // opened earlier.
    ASSERT_TRUE(waitUntil([&] { return linkExists(sim.link()); }));
    Port again(sim.link());
    ASSERT_TRUE(again.isOpen());
    // Five data packets in one go, past the count of three that set off the first unplugging.
    ASSERT_EQ(again.writeFrames(transfer('G', 0, database)), 0);
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 2));
    EXPECT_EQ(sim.stateFile(u"database.bin"_s), database);
    EXPECT_TRUE(linkExists(sim.link()));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(DetectorSimProgram, StallsAfterTheGivenPacketUntilUnplugged)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--stall-after-packets"_s, u"3"_s}));
    // Uses the program's own transport because it has a write timeout. A blocking write as in Port
    // would hang for good on a device that stopped reading.
    corvane::PosixSerialTransport port(/*writeTimeoutMs=*/200);
    ASSERT_TRUE(port.open(sim.link()));
    port.configure();
    // Far more than the pty holds: once it stops reading, a write runs out
    // of room.
    const QByteArray frames = dataPackets('G', 0, randomBytes(60 * 2000, 21));
    qsizetype written = 0;
    // Goes on until a write fails. The frames taken after the stall fill the pty's buffers and say
    // nothing about what the simulator read.
    while (written < frames.size() && port.writeFrame(frames.constData() + written, 64))
        written += 64;
    EXPECT_LT(written, frames.size()) << "a stalled detector takes no more";
    // Plugged at the start, then stalled.
    ASSERT_TRUE(sim.waitForJournal(u"event"_s, 2));
    EXPECT_EQ(sim.journalWith(u"event"_s).last().value(u"event"_s).toString(), u"stalled"_s);
    port.close();

    // Unplugged and back, it reads again.
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(sim.plugBack());
    Port again(sim.link());
    ASSERT_TRUE(again.isOpen());
    ASSERT_EQ(again.writeFrames(infoRequest()), 0);
    EXPECT_EQ(again.read(24).size(), 24);
}

TEST(DetectorSimProgram, SignalsUnplugAndPlugBackIn)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    const QByteArray sound = randomBytes(500, 16);
    {
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // Two full packets without a closing one, so a transfer is open when the signal comes.
        ASSERT_EQ(port.writeFrames(dataPackets('S', 3, sound).left(2 * 64)), 0);
        // The journal's first line is the plug event; wait until both packets are in.
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        // The request was written behind the packets and frames are handled in order, so its
        // answer proves that both packets are in before the signal is sent.
        ASSERT_EQ(port.read(24).size(), 24);

        ::kill(sim.pid(), SIGUSR1);
        ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
        // The port was opened before the unplugging, and its descriptor has to turn dead like that
        // of a pulled cable.
        EXPECT_EQ(port.writeFrames(infoRequest()), EIO);
        // Unplugging twice is the same as once.
        ::kill(sim.pid(), SIGUSR1);
    }
    // The transfer line appears at the unplugging, since no closing packet could bring it about.
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    const QJsonObject cut = sim.journalWith(u"transfer"_s).first();
    EXPECT_EQ(cut.value(u"transfer"_s).toString(), u"S"_s);
    EXPECT_EQ(cut.value(u"byte1"_s).toInt(), 3);
    EXPECT_EQ(cut.value(u"sound"_s).toInt(), 3);
    EXPECT_EQ(cut.value(u"packets"_s).toInt(), 2);
    EXPECT_FALSE(cut.value(u"closed"_s).toBool());
    EXPECT_TRUE(sim.waitForOutput("sound 3 cut off after 2 data packets; nothing stored"));
    EXPECT_TRUE(sim.stateFile(u"sound-03.bin"_s).isEmpty());

    // Starts each round unplugged and ends it so, which leaves the simulator unplugged for the
    // exit check at the end.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ::kill(sim.pid(), SIGUSR2);
        ASSERT_TRUE(waitUntil([&] { return linkExists(sim.link()); }));
        {
            // The inner block closes the port before the device is unplugged again.
            Port port(sim.link());
            ASSERT_TRUE(port.isOpen());
            ASSERT_EQ(port.writeFrames(infoRequest()), 0);
            EXPECT_EQ(port.read(24), expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2}));
        }
        ::kill(sim.pid(), SIGUSR1);
        ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
    }
    // One event from the start, one from the first unplugging, and two from each of the two
    // rounds. The repeated SIGUSR1 adds none.
    ASSERT_TRUE(sim.waitForJournal(u"event"_s, 6));
    const QList<QJsonObject> events = sim.journalWith(u"event"_s);
    QStringList names;
    for (const QJsonObject &e : events)
        names << e.value(u"event"_s).toString();
    EXPECT_EQ(names, (QStringList{u"plugged"_s, u"unplugged"_s, u"plugged"_s, u"unplugged"_s, u"plugged"_s,
                                  u"unplugged"_s}));
    // Unplugged at exit: nothing to remove, still a clean exit.
    EXPECT_EQ(sim.stop(), 0);
}

TEST(DetectorSimProgram, VersionTagsChangeTheNextAnswer)
{
    auto identify = [](const QString &link) {
        Port port(link);
        if (!port.isOpen() || port.writeFrames(infoRequest()) != 0)
            return QByteArray();
        return port.read(24);
    };
    // The versions start after model (2), serial (12) and the zero byte (1), at offset 15: three
    // bytes of database and four characters of firmware.
    auto versions = [](const QByteArray &answer) { return answer.mid(15, 7); };
    const QByteArray filler = randomBytes(200, 17);

    Sim sim;
    ASSERT_TRUE(sim.start());
    // The values before anything is written: 15.12.15 and 01.05.
    EXPECT_EQ(versions(identify(sim.link())), fromHex("0f0c0f") + "0105");

    struct Step {
        const char *name;
        QByteArray wire;
        QByteArray versions;
    };
    const QByteArray db = "CORVANE-DB 16.3.26\n"_ba + filler;
    // 219 bytes travel in four packets, but a length of 400 would need seven. The tag in it is
    // well formed, so the wrong length has to be the reason for ignoring it.
    QByteArray badLength = dataPackets('G', 0, "CORVANE-DB 17.4.27\n"_ba + filler) + closingPacket('G', 400);
    // The steps share one simulator and build on each other. 16.3.26 is 10 03 1a and stays from
    // the first step on; the firmware changes to 0217 in the second. The four steps after that
    // must change nothing.
    const Step steps[] = {
        {"database tag", transfer('G', 0, db), fromHex("10031a") + "0105"},
        {"firmware tag", transfer('P', 0, "CORVANE-FW 02.17\n"_ba + filler), fromHex("10031a") + "0217"},
        {"database without a tag", transfer('G', 0, filler), fromHex("10031a") + "0217"},
        {"firmware tag sent as a database", transfer('G', 0, "CORVANE-FW 03.00\n"_ba), fromHex("10031a") + "0217"},
        {"tagged database with a wrong length", badLength, fromHex("10031a") + "0217"},
        {"tagged sound", transfer('S', 2, "CORVANE-DB 1.1.1\n"_ba), fromHex("10031a") + "0217"},
    };
    qsizetype transfers = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        {
            Port port(sim.link());
            ASSERT_TRUE(port.isOpen());
            ASSERT_EQ(port.writeFrames(step.wire), 0);
        }
        // The count grows by one per step, so each step waits for its own line and not for one
        // that is already there. The port was closed in the block above, and identify opens
        // another.
        ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, ++transfers));
        EXPECT_EQ(versions(identify(sim.link())), step.versions);
    }
    EXPECT_EQ(sim.stop(), 0);

    // A restarted detector remembers what was written into it, over --db and --fw.
    Sim restarted;
    // Both runs use one state folder. The first simulator has been stopped, but sim stays in scope
    // while its folder is in use.
    restarted.setStateDir(sim.stateDir());
    // Versions that differ from the kept ones, so the check below can tell which of the two won.
    ASSERT_TRUE(restarted.start({u"--db"_s, u"1.1.11"_s, u"--fw"_s, u"00.01"_s}));
    EXPECT_EQ(versions(identify(restarted.link())), fromHex("10031a") + "0217");
    EXPECT_EQ(restarted.stop(), 0);
}

// A device that restarts with new firmware: gone once a firmware image has
// closed right, back after the given time with the version written.
TEST(DetectorSimProgram, RestartsAfterAFirmwareImage)
{
    const auto versions = [](const QString &link) {
        Port port(link);
        if (!port.isOpen() || port.writeFrames(infoRequest()) != 0)
            return QByteArray();
        // Returns the seven version bytes alone, or an empty array if the device did not answer.
        return port.read(24).mid(15, 7);
    };
    const auto events = [](const Sim &sim) {
        QStringList names;
        for (const QJsonObject &e : sim.journalWith(u"event"_s))
            names << e.value(u"event"_s).toString();
        return names;
    };
    // With the 17 bytes of the tag an image has 317 bytes in six packets. The length of 900 in the
    // last case would need fifteen.
    const QByteArray filler = randomBytes(300, 31);
    struct Case
    {
        const char *what;
        QStringList options;
        QByteArray wire;
        bool restarts;
        QByteArray versionsAfter;
    };
    // A restart depends on a firmware image that closed right, not on its version being taken:
    // with --keep-version the device restarts and still reports 0105. A database image changes the
    // version without a restart, and a wrong length does neither.
    const Case cases[] = {
        {"a firmware image", {}, transfer('P', 0, "CORVANE-FW 02.17\n"_ba + filler), true, fromHex("0f0c0f") + "0217"},
        {"kept version", {u"--keep-version"_s}, transfer('P', 0, "CORVANE-FW 02.17\n"_ba + filler), true,
         fromHex("0f0c0f") + "0105"},
        {"a database image", {}, transfer('G', 0, "CORVANE-DB 16.3.26\n"_ba + filler), false,
         fromHex("10031a") + "0105"},
        {"a firmware image with a wrong length",
         {}, dataPackets('P', 0, "CORVANE-FW 02.17\n"_ba + filler) + closingPacket('P', 900), false,
         fromHex("0f0c0f") + "0105"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim;
        ASSERT_TRUE(sim.start(QStringList{u"--restart-after-firmware"_s, u"1"_s} + c.options));
        {
            Port port(sim.link());
            ASSERT_TRUE(port.isOpen());
            ASSERT_EQ(port.writeFrames(c.wire), 0);
            ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
            if (c.restarts) {
                // Checked while the port is still open: the simulator has to go away although a
                // program holds the device.
                ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); })) << "it goes away";
                EXPECT_EQ(port.writeFrames(infoRequest()), EIO) << "the old connection is dead";
            }
        }
        // In the cases without a restart the link never went away, so this returns at once.
        ASSERT_TRUE(waitUntil([&] { return linkExists(sim.link()); }));
        EXPECT_EQ(versions(sim.link()), c.versionsAfter);
        if (c.restarts) {
            // Plugged at the start, unplugged for the restart and plugged again afterwards. The
            // middle one names its reason, which tells it from an unplugging by signal.
            ASSERT_TRUE(sim.waitForJournal(u"event"_s, 3));
            EXPECT_EQ(events(sim), (QStringList{u"plugged"_s, u"unplugged"_s, u"plugged"_s}));
            EXPECT_EQ(sim.journalWith(u"event"_s).at(1).value(u"reason"_s).toString(), u"restart after firmware"_s);
        } else {
            EXPECT_EQ(events(sim), QStringList{u"plugged"_s});
        }
        EXPECT_EQ(sim.stop(), 0);
    }
}

// A device that takes images but does not apply them: stored and journalled,
// its versions unchanged.
TEST(DetectorSimProgram, KeepVersionTakesImagesButNotTheirVersions)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--keep-version"_s}));
    // Both images carry valid tags, so unchanged versions can be put down to the option.
    const QByteArray db = "CORVANE-DB 16.3.26\n"_ba + randomBytes(200, 32);
    const QByteArray fw = "CORVANE-FW 02.17\n"_ba + randomBytes(200, 33);
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // The request follows both transfers in the same stream, so its answer shows the versions
    // after both images were taken.
    ASSERT_EQ(port.writeFrames(transfer('G', 0, db) + transfer('P', 0, fw) + infoRequest()), 0);
    // Still the defaults, 15.12.15 and 01.05.
    EXPECT_EQ(port.read(24).mid(15, 7), fromHex("0f0c0f") + "0105");
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 2));
    for (const QJsonObject &line : sim.journalWith(u"transfer"_s))
        EXPECT_TRUE(line.value(u"closed"_s).toBool() && line.value(u"length_ok"_s).toBool());
    // The images themselves are stored in full; the option holds back their versions alone.
    EXPECT_EQ(sim.stateFile(u"database.bin"_s), db);
    EXPECT_EQ(sim.stateFile(u"firmware.bin"_s), fw);
    EXPECT_EQ(sim.stop(), 0);
}

// A program that forgets raw mode has its bytes changed by the terminal
// (a newline becomes CR LF), and the simulator must not hide that.
TEST(DetectorSimProgram, LeavesTheTerminalCooked)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    // Leaves the settings as the simulator made them, the way a careless program would.
    Port cooked(sim.link(), /*raw=*/false);
    ASSERT_TRUE(cooked.isOpen());
    // Three newlines in the first packet, zeros after them, two packets.
    QByteArray content(120, '\0');
    // 15 bytes without the terminating zero. The rest of the 120 bytes stays zero, so the newlines
    // are the bytes that get changed.
    std::memcpy(content.data(), "line\nline\nline\n", 15);
    // 192 bytes are written and 195 arrive. The first 64 still begin with 'G' and pass as data.
    // The second and third frames begin three bytes early, with 00 00 00 47, and are unknown,
    // which gives the two hex lines awaited below.
    ASSERT_EQ(cooked.writeFrames(transfer('G', 0, content)), 0);
    // The three extra bytes push the later frames off their boundaries.
    ASSERT_TRUE(sim.waitForJournal(u"hex"_s, 2));
    // A line for the opened transfer may or may not be there. What must not appear is one that is
    // closed, of the right length and with the right digest.
    for (const QJsonObject &line : sim.journalWith(u"transfer"_s))
        EXPECT_FALSE(line.value(u"closed"_s).toBool() && line.value(u"length_ok"_s).toBool()
                     && line.value(u"sha256"_s).toString() == sha256(content));
    EXPECT_TRUE(sim.stateFile(u"database.bin"_s).isEmpty());
}

TEST(DetectorSimProgram, LinkHandling)
{
    // A stale link from an earlier run is replaced.
    {
        Sim sim;
        // The target does not exist, like that of a link left by a run that was killed. linkExists
        // would still report such a link.
        ASSERT_TRUE(QFile::link(u"/nonexistent/pts/99"_s, sim.link()));
        ASSERT_TRUE(sim.start());
        // Shows that the link now leads to a real pty and is not the old one left in place.
        EXPECT_TRUE(QFileInfo(sim.link()).symLinkTarget().startsWith(u"/dev/pts/"_s));
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_FALSE(linkExists(sim.link()));
    }
    // A real file is not ours to replace.
    {
        // Never started; it just supplies a folder and a path for the link.
        Sim sim;
        QFile file(sim.link());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        // Run directly and not through Sim, because the program is expected to refuse and end by
        // itself. The timeout catches one that keeps running instead.
        const CliRun run = CliRunner("corvane-detector-sim").timeout(kDeadlineMs).run({u"--link"_s, sim.link()});
        ASSERT_TRUE(run.finished);
        // 1 is a failure at run time; wrong usage ends with 2, as HelpAndBadUsage checks.
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "keep me"_ba);
    }
    // SIGINT exits as cleanly as SIGTERM.
    {
        Sim sim;
        ASSERT_TRUE(sim.start());
        ::kill(sim.pid(), SIGINT);
        EXPECT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
        // Two events: plugged at the start and exit at the end, which is written for SIGINT as
        // well.
        EXPECT_TRUE(sim.waitForJournal(u"event"_s, 2));
        EXPECT_EQ(sim.journalWith(u"event"_s).last().value(u"event"_s).toString(), u"exit"_s);
    }
}

TEST(DetectorSimProgram, HelpAndBadUsage)
{
    const CliRunner sim = CliRunner("corvane-detector-sim").timeout(kDeadlineMs);
    const CliRun help = sim.run({u"--help"_s});
    ASSERT_TRUE(help.finished);
    // Asking for help is not an error, so it ends with 0 and the text is looked for in the normal
    // output.
    EXPECT_EQ(help.exitCode, 0);
    const QString &text = help.out;
    // Holds the help text to the options, board names, tag forms and signals that the other tests
    // use, so a feature cannot drop out of it unnoticed.
    for (const QString &word : {u"--link"_s, u"--journal"_s, u"--state"_s, u"--model"_s, u"--serial"_s, u"--db"_s,
                                u"--fw"_s, u"--plate"_s, u"--no-answer"_s, u"--short-answer"_s,
                                u"--unplug-after-packets"_s, u"--stall-after-packets"_s, u"--rate"_s,
                                u"--restart-after-firmware"_s, u"--keep-version"_s,
                                u"--board"_s, u"echo"_s, u"chatty"_s, u"junk24"_s, u"--answer-after"_s,
                                u"CORVANE-DB D.M.YY"_s,
                                u"CORVANE-FW XX.XX"_s, u"SIGUSR1"_s, u"SIGUSR2"_s})
        EXPECT_TRUE(text.contains(word)) << word.toStdString();

    // No arguments at all, a malformed value, and an unknown option. Each has to end the program
    // before it sets up a device.
    for (const QStringList &args : {QStringList{}, QStringList{u"--link"_s, u"/tmp/x"_s, u"--db"_s, u"1.2"_s},
                                    QStringList{u"--link"_s, u"/tmp/x"_s, u"--what"_s}}) {
        const CliRun bad = sim.run(args);
        ASSERT_TRUE(bad.finished);
        EXPECT_EQ(bad.exitCode, 2) << args.join(u' ').toStdString();
        // The message belongs on the error output, where it does not mix with the program's normal
        // lines.
        EXPECT_FALSE(bad.stdErr.isEmpty());
    }
}

} // namespace
