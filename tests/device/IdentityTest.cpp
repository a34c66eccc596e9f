/*
 * Pins down how the 24-byte answer to the info request becomes an identity and display texts, and
 * which answers count as a detector's. InfoAnswer builds an answer field by field from defaults
 * that already pass as valid, so most cases change just what they test. The functions differ in
 * strictness: decodeInfoAnswer needs 24 bytes and ignores what follows, isDetectorAnswer also
 * judges the content and wants the exact length, and sameDetector compares two decoded identities.
 */
#include "InfoAnswer.h"

#include "device/DeviceIdentity.h"
#include "device/DevicePacket.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::InfoAnswer;

namespace {

// Takes ints so that values above 0x7F need no cast, and appends them one at a time so that zero
// bytes are kept instead of ending the data.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Twelve bytes, none of them zero, so the identity's serial number is not cut short.
const QByteArray kSerial = bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76});

TEST(InfoRequest, InfoThenSixtyZeros)
{
    const DevicePacket packet = makeInfoRequest();
    EXPECT_EQ(DevicePacket::size(), 64);
    // Built with an explicit length, so the zeros after the four letters are compared too.
    EXPECT_EQ(QByteArray(packet.data(), packet.size()), QByteArray("info") + QByteArray(60, '\0'));
}

// An answer with both results expected from it: the identity as raw bytes and undotted dates, the
// display as text for the window.
struct AnswerCase
{
    const char *what;
    QByteArray answer;
    DeviceIdentity identity;
    IdentityDisplay display;
};

TEST(InfoAnswer, GoldenAnswers)
{
    // Numbers are written without padding and the year is "20" followed by its byte: 5, 3, 16
    // gives "532016", and a year byte of 0xC8 = 200 gives "20200". The identity's serial number
    // stops at its first zero byte, while the display shows twelve bytes as lower-case hex. Model
    // 256 would turn into 1, a known model, if its two bytes were swapped.
    const AnswerCase cases[] = {
        {"a Pro with twelve non-zero serial bytes",
         InfoAnswer().model(3).serial(kSerial).byte14(0).database(15, 12, 15).firmware("0105").plate(1, 2).bytes(),
         {3, kSerial, "15122015", "01.05", "1.2"},
         {u"Corvane 7X Pro"_s, u"0123456789abcdef10325476"_s, u"15.12.2015"_s, u"01.05"_s, u"1.2"_s, {}}},
        {"model 256, a serial text cut at its zero byte",
         InfoAnswer()
             .model(0x0100)
             .serial(bytes({0x12, 0xAB, 0x00, 0x41, 0, 0, 0, 0, 0, 0, 0, 0x7F}))
             .byte14(0x5A)
             .database(5, 3, 16)
             .firmware("A1B2")
             .plate(10, 0)
             .bytes(),
         {256, bytes({0x12, 0xAB}), "532016", "A1.B2", "10.0"},
         {u"Не определена"_s, u"12ab0041000000000000007f"_s, u"5.3.2016"_s, u"A1.B2"_s,
          u"10.0"_s, {}}},
        {"every byte read unsigned",
         InfoAnswer()
             .model(0xFFFF)
             .serial(QByteArray(12, char(0xFF)))
             .byte14(0xFF)
             .database(0xFF, 0x80, 0xC8)
             .firmware("9999")
             .plate(0xFF, 0x80)
             .bytes(),
         {65535, QByteArray(12, char(0xFF)), "25512820200", "99.99", "255.128"},
         {u"Не определена"_s, u"ffffffffffffffffffffffff"_s, u"255.128.20200"_s, u"99.99"_s, u"255.128"_s,
          {}}},
        {"zeros everywhere",
         QByteArray(24, '\0'),
         {0, {}, "00200", {}, "0.0"},
         {u"Не определена"_s, u"000000000000000000000000"_s, u"0.0.200"_s, {}, u"0.0"_s, {}}},
    };
    for (const AnswerCase &c : cases) {
        // Guards the cases themselves: a builder that produced another length would make the
        // results below meaningless.
        ASSERT_EQ(c.answer.size(), 24) << c.what;
        const auto decoded = decodeInfoAnswer(c.answer);
        ASSERT_TRUE(decoded) << c.what;
        // Compared field by field, so that a failure names the field that went wrong.
        EXPECT_EQ(decoded->identity.ModelCode, c.identity.ModelCode) << c.what;
        EXPECT_EQ(decoded->identity.SerialNumber, c.identity.SerialNumber) << c.what;
        EXPECT_EQ(decoded->identity.DatabaseVersion, c.identity.DatabaseVersion) << c.what;
        EXPECT_EQ(decoded->identity.FirmwareVersion, c.identity.FirmwareVersion) << c.what;
        EXPECT_EQ(decoded->identity.PlateVersion, c.identity.PlateVersion) << c.what;
        EXPECT_EQ(decoded->display.model, c.display.model) << c.what;
        EXPECT_EQ(decoded->display.serialNumber, c.display.serialNumber) << c.what;
        EXPECT_EQ(decoded->display.databaseVersion, c.display.databaseVersion) << c.what;
        EXPECT_EQ(decoded->display.firmwareVersion, c.display.firmwareVersion) << c.what;
        EXPECT_EQ(decoded->display.plateVersion, c.display.plateVersion) << c.what;
        // The answer holds no program version; the decoder leaves that text for others to fill.
        EXPECT_TRUE(decoded->display.programVersion.isEmpty()) << c.what;
    }
}

TEST(InfoAnswer, FirmwareTextEndsAtItsZeroByte)
{
    // The result is as if the dot were put in first and the text cut afterwards: 0, 1, dot, zero
    // byte, 5 ends as "01.". Cut the same way, four zero bytes give an empty text without a dot,
    // as the golden case of zeros expects.
    const auto decoded =
        decodeInfoAnswer(InfoAnswer()
                             .model(1)
                             .serial(kSerial)
                             .byte14(0)
                             .database(1, 1, 16)
                             .firmware(bytes({0x30, 0x31, 0, 0x35}))
                             .plate(1, 0)
                             .bytes());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->identity.FirmwareVersion, "01.");
    EXPECT_EQ(decoded->display.firmwareVersion, u"01."_s);
}

TEST(InfoAnswer, Byte14HasNoEffect)
{
    QByteArray base =
        InfoAnswer().model(2).serial(kSerial).byte14(0).database(15, 12, 15).firmware("0105").plate(1, 2).bytes();
    const auto reference = decodeInfoAnswer(base);
    ASSERT_TRUE(reference);
    // The values include both ends of the upper half, where a signed char turns negative.
    for (int value : {0x01, 0x7F, 0x80, 0xFF}) {
        base[14] = char(value);
        const auto decoded = decodeInfoAnswer(base);
        ASSERT_TRUE(decoded);
        // Whole structs are compared here, so an effect on a member the golden answers do not list
        // would show as well.
        EXPECT_EQ(decoded->identity, reference->identity) << value;
        EXPECT_EQ(decoded->display, reference->display) << value;
    }
}

TEST(InfoAnswer, NeedsTwentyFourBytes)
{
    const QByteArray full =
        InfoAnswer().model(1).serial(kSerial).byte14(0).database(1, 2, 16).firmware("0100").plate(1, 0).bytes();
    EXPECT_FALSE(decodeInfoAnswer(QByteArrayView()));
    // One byte short is refused outright; there is no partly filled result.
    EXPECT_FALSE(decodeInfoAnswer(full.left(23)));
    ASSERT_TRUE(decodeInfoAnswer(full.left(24)));
    // Only the answer's 24 bytes are looked at.
    const auto longer = decodeInfoAnswer(full + "trailing");
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->identity, decodeInfoAnswer(full)->identity);
}

// Many boards share the detector's USB ID; only an answer that reads as the
// detector's counts as one.
TEST(DetectorAnswer, WhatCountsAsTheDetector)
{
    // An echoed request would pass the other rules: its letters give a non-zero model and serial
    // number, and its zeros read as no database and no firmware. It therefore has to be recognised
    // as the request itself.
    const QByteArray request = QByteArray("info") + QByteArray(60, '\0');
    struct Case
    {
        const char *what;
        QByteArray answer;
        bool detector;
    };
    // The cases mark out the rules. Model or serial number must be non-zero, and byte 14 does not
    // make up for both. Firmware is four printable characters or four zeros: blank and "~" (0x7E)
    // pass, DEL (0x7F) does not. The date has day 1 to 31 and month 1 to 12, or else day, month
    // and year are zero together. Model 26990 is 0x696E, the letters "in", so an unknown model
    // alone is no reason to refuse.
    const Case cases[] = {
        {"a Pro", InfoAnswer().bytes(), true},
        {"a model this program does not know", InfoAnswer().model(26990).bytes(), true},
        {"never given firmware this way", InfoAnswer().firmware(QByteArray(4, '\0')).bytes(), true},
        {"no database yet", InfoAnswer().database(0, 0, 0).bytes(), true},
        {"the last day of the year", InfoAnswer().database(31, 12, 99).bytes(), true},
        {"the first day of the year", InfoAnswer().database(1, 1, 0).bytes(), true},
        {"firmware of letters and a blank", InfoAnswer().firmware("Ab ~").bytes(), true},
        // A board that answers zeros names no model and no serial number.
        {"every byte zero", QByteArray(24, '\0'), false},
        {"no model and no serial number",
         InfoAnswer().model(0).serial(QByteArray(12, '\0')).byte14(7).database(15, 12, 15).bytes(), false},
        {"no model, but a serial number", InfoAnswer().model(0).bytes(), true},
        {"a model, but no serial number", InfoAnswer().serial(QByteArray(12, '\0')).bytes(), true},
        {"the request coming back", request.left(24), false},
        {"more than 24 bytes", InfoAnswer().bytes() + "\n", false},
        {"23 bytes", InfoAnswer().bytes().left(23), false},
        {"nothing", QByteArray(), false},
        {"firmware with an escape sequence", InfoAnswer().firmware("\x1b[2J").bytes(), false},
        {"firmware partly zero", InfoAnswer().firmware(bytes({'0', '1', 0, '5'})).bytes(), false},
        {"firmware of 8-bit bytes", InfoAnswer().firmware(bytes({0xC1, 0xE2, 0xFF, 0x80})).bytes(), false},
        {"firmware with DEL", InfoAnswer().firmware("\x7f" "105").bytes(), false},
        {"day 0", InfoAnswer().database(0, 12, 15).bytes(), false},
        {"day 32", InfoAnswer().database(32, 12, 15).bytes(), false},
        {"month 0", InfoAnswer().database(15, 0, 15).bytes(), false},
        {"month 13", InfoAnswer().database(15, 13, 15).bytes(), false},
        {"a year without a date", InfoAnswer().database(0, 0, 15).bytes(), false},
        // Read without the check, these decode as "Corvane 7X" and as a
        // detector of model 9283.
        {"24 junk bytes", bytes({0x00, 0x01, 0xA5, 0x5A, 0xC3, 0x3C, 0x0F, 0xF0, 0x96, 0x69, 0x11, 0x22,
                                 0x33, 0x44, 0x00, 0xFF, 0xFF, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00}),
         false},
        {"a line of NMEA text", "$GPGGA,123519,4807.038,N", false},
        {"a printer's line", "echo:busy: processing\r\n ", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isDetectorAnswer(c.answer), c.detector) << c.what;
        // An accepted answer must also decode. The reverse does not hold: 24 zero bytes decode,
        // yet are no detector's answer.
        if (c.detector) {
            EXPECT_TRUE(decodeInfoAnswer(c.answer)) << c.what;
        }
    }
    // Accepted with an unknown model, the detector is shown under the name for undetermined ones.
    EXPECT_EQ(decodeInfoAnswer(InfoAnswer().model(26990).bytes())->display.model, u"Не определена"_s);
}

// Which detector it is rests on the model and all twelve serial number
// bytes as they came, not on the serial number's text (which ends at its
// first zero byte) and not on what it holds.
TEST(DetectorAnswer, SameDetectorByModelAndEveryByteOfItsSerialNumber)
{
    // The length is given because the literal has a zero byte in third place; without it the array
    // would end after two bytes.
    const QByteArray zeroInside("\x12\xab\x00\x41\x01\x02\x03\x04\x05\x06\x07\x08", 12);
    QByteArray otherAfterTheZero = zeroInside;
    // Changes the last of the twelve bytes, well behind the zero that ends the serial number's
    // text.
    otherAfterTheZero[11] = '\x09';
    const DeviceIdentity pro = decodeInfoAnswer(InfoAnswer().serial(zeroInside).bytes())->identity;
    struct Case
    {
        const char *what;
        QByteArray other;
        bool same;
    };
    // Versions must not count: an update changes them, and the detector that comes back afterwards
    // has to be recognised as the one that left.
    const Case cases[] = {
        {"the same answer", InfoAnswer().serial(zeroInside).bytes(), true},
        {"byte 14 differs", InfoAnswer().serial(zeroInside).byte14(0x5A).bytes(), true},
        {"other versions (after an update)",
         InfoAnswer().serial(zeroInside).database(16, 12, 26).firmware("0107").plate(1, 3).bytes(), true},
        {"a serial number that differs only after its zero byte", InfoAnswer().serial(otherAfterTheZero).bytes(), false},
        {"another model", InfoAnswer().serial(zeroInside).model(4).bytes(), false},
    };
    for (const Case &c : cases) {
        const DeviceIdentity other = decodeInfoAnswer(c.other)->identity;
        EXPECT_EQ(sameDetector(pro, other), c.same) << c.what;
        // Asked in both directions, since the answer must not depend on which identity comes
        // first.
        EXPECT_EQ(sameDetector(other, pro), c.same) << c.what;
    }
    // Both texts are cut to the bytes 0x12 0xAB, so comparing SerialNumber alone would take two
    // detectors for one.
    EXPECT_EQ(pro.SerialNumber, decodeInfoAnswer(InfoAnswer().serial(otherAfterTheZero).bytes())->identity.SerialNumber)
        << "as texts the two serial numbers read the same";
    // Two default identities hold the same values, so plain equality would call them one detector.
    EXPECT_FALSE(sameDetector(DeviceIdentity(), DeviceIdentity())) << "no answer is no detector";
}

TEST(GetModelName, NamesByCode)
{
    // The codes 0 and 5 lie just outside the known range of 1 to 4. 259 is 0x0103 and would pass
    // for model 3 if the high byte were dropped.
    const std::pair<int, QString> cases[] = {
        {1, u"Corvane 7X"_s},          {2, u"Corvane 7X Duo"_s},     {3, u"Corvane 7X Pro"_s},
        {4, u"Corvane 7X Nord"_s},     {0, u"Не определена"_s},      {5, u"Не определена"_s},
        {256, u"Не определена"_s},     {259, u"Не определена"_s},    {-1, u"Не определена"_s},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(GetModelName(code), name) << code;
}

} // namespace
