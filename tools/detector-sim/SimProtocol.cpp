/*
 * Converts between raw bytes or text and the simulator's value types: it packs an identity into
 * the identification answer, parses and formats versions, and sorts incoming frames. The numeric
 * parsers share one strict digit reader, and a parser returns nothing for text it rejects, so a
 * caller can keep the value it had. Version tags at the front of an image pass through the same
 * parsers as typed texts. No function keeps state, so they can be called in any order.
 */
#include "SimProtocol.h"

#include "device/DeviceProtocol.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace corvane::sim {

namespace {

// A plain decimal number (digits only, no sign, no spaces) of at most
// `maxDigits` digits and no greater than `maxValue`.
std::optional<int> parseDecimal(QStringView text, int maxDigits, int maxValue)
{
    // The length cap also keeps the sum below from overflowing: callers allow at most 5 digits, so
    // it stays under 100000. Leading zeros count, so parseByte takes "007" but not "0007".
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > maxValue)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> parseByte(QStringView text)
{
    const auto value = parseDecimal(text, 3, 255);
    return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // No digit has a negative value, so parseSerial can test for this.
    return -1;
}

bool printableAscii(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7f;
}

// The text of a tag line: what follows the prefix up to the newline.
std::optional<QString> tagText(const QByteArray &image, const char *prefix)
{
    const qsizetype prefixSize = qsizetype(std::strlen(prefix));
    if (!image.startsWith(prefix))
        return std::nullopt;
    // A version text is short; don't scan a whole database for a newline.
    const qsizetype end = image.indexOf('\n', prefixSize);
    if (end < 0 || end - prefixSize > 16)
        return std::nullopt;
    return QString::fromLatin1(image.constData() + prefixSize, end - prefixSize);
}

} // namespace

// The layout is model at 0-1, serial at 2-13, a zero at 14, database at 15-17, firmware at 18-21
// and plate at 22-23. The model goes high byte first, so model 3 is sent as 00 03.
QByteArray buildInfoAnswer(const Identity &identity)
{
    QByteArray answer(proto::kInfoAnswerSize, '\0');
    auto *out = reinterpret_cast<std::uint8_t *>(answer.data());
    out[0] = static_cast<std::uint8_t>(identity.model >> 8);
    out[1] = static_cast<std::uint8_t>(identity.model & 0xff);
    std::copy(identity.serial.begin(), identity.serial.end(), out + 2);
    out[14] = 0;
    out[15] = identity.database.day;
    out[16] = identity.database.month;
    out[17] = identity.database.year;
    for (int i = 0; i < 4; ++i)
        out[18 + i] = static_cast<std::uint8_t>(identity.firmware.chars[std::size_t(i)]);
    out[22] = identity.plate.major;
    out[23] = identity.plate.minor;
    return answer;
}

std::optional<std::uint16_t> parseModel(QStringView text)
{
    // Five digits reach 99999, so the upper limit is what keeps the cast from truncating: 65535
    // passes and 65536 fails.
    const auto value = parseDecimal(text, 5, 0xffff);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

std::optional<SerialNumber> parseSerial(QStringView text)
{
    // The exact length makes every index below valid, the last being 23.
    if (text.size() != 24)
        return std::nullopt;
    SerialNumber serial{};
    for (int i = 0; i < 12; ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
        serial[std::size_t(i)] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return serial;
}

std::optional<DbVersion> parseDbVersion(QStringView text)
{
    // Empty parts are kept by the split, so "1..15" has three parts and fails in parseByte. Only
    // byte ranges are checked, not the calendar: 31.2.15 is accepted.
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto day = parseByte(parts[0]), month = parseByte(parts[1]), year = parseByte(parts[2]);
    if (!day || !month || !year)
        return std::nullopt;
    return DbVersion{*day, *month, *year};
}

std::optional<FwVersion> parseFwVersion(QStringView text)
{
    if (text.size() != 5 || text[2] != u'.')
        return std::nullopt;
    FwVersion version;
    // Skips the dot at index 2. The other characters need not be digits, so "A1.b2" is accepted
    // too.
    const int from[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const QChar c = text[from[i]];
        if (!printableAscii(c))
            return std::nullopt;
        version.chars[std::size_t(i)] = c.toLatin1();
    }
    return version;
}

std::optional<PlateVersion> parsePlateVersion(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 2)
        return std::nullopt;
    const auto major = parseByte(parts[0]), minor = parseByte(parts[1]);
    if (!major || !minor)
        return std::nullopt;
    return PlateVersion{*major, *minor};
}

QString formatDbVersion(DbVersion version)
{
    return QStringLiteral("%1.%2.%3").arg(version.day).arg(version.month).arg(version.year);
}

QString formatFwVersion(FwVersion version)
{
    const auto &c = version.chars;
    // Starting from an empty QByteArray makes each + append a character; c[0] + c[1] alone would
    // add two integers.
    return QString::fromLatin1(QByteArray() + c[0] + c[1] + '.' + c[2] + c[3]);
}

std::optional<DbVersion> databaseTag(const QByteArray &image)
{
    // The whole rest of the line must parse, so a carriage return before the newline makes the tag
    // count as absent.
    const auto text = tagText(image, kDatabaseTag);
    return text ? parseDbVersion(*text) : std::nullopt;
}

std::optional<FwVersion> firmwareTag(const QByteArray &image)
{
    const auto text = tagText(image, kFirmwareTag);
    return text ? parseFwVersion(*text) : std::nullopt;
}

FrameType classifyFrame(const std::uint8_t *frame)
{
    if (std::memcmp(frame, proto::kInfoRequest, sizeof proto::kInfoRequest) == 0)
        return FrameType::Info;
    const std::uint8_t kind = frame[0];
    if (kind != proto::kKindSound && kind != proto::kKindDatabase && kind != proto::kKindFirmware)
        return FrameType::Unknown;
    // All three markers are required; a frame with only one or two of them counts as data.
    if (frame[1] == proto::kClosingMarker && frame[2] == proto::kClosingMarker && frame[3] == proto::kClosingMarker)
        return FrameType::Closing;
    return FrameType::Data;
}

bool zeroFilled(const std::uint8_t *bytes, qsizetype from, qsizetype to)
{
    // An empty range, where from equals to, counts as zero-filled.
    return std::all_of(bytes + from, bytes + to, [](std::uint8_t b) { return b == 0; });
}

} // namespace corvane::sim
