/*
 * Converts texts to base64 and back through a 24-bit group, first byte highest: three bytes on one
 * side, four 6-bit indices on the other. The sextet ranges mirror the order of kAlphabet, so the
 * two must change together.
 */
#include "update/Base64.h"

namespace corvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return unsigned(c - 'A');
    if (c >= 'a' && c <= 'z')
        return unsigned(c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return unsigned(c - '0') + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // Nothing is reported as malformed: "=" and stray characters alike become zero bits.
    return 0;
}

} // namespace

QByteArray EncodeBase64(const QByteArray &text)
{
    qsizetype length = text.indexOf('\0');
    if (length < 0)
        length = text.size();
    QByteArray out;
    // Rounds up to whole groups: 4 bytes reserve 8 characters.
    out.reserve((length + 2) / 3 * 4);
    for (qsizetype i = 0; i < length; i += 3) {
        const qsizetype n = qMin<qsizetype>(3, length - i);
        unsigned value = unsigned(static_cast<unsigned char>(text.at(i))) << 16;
        if (n > 1)
            value |= unsigned(static_cast<unsigned char>(text.at(i + 1))) << 8;
        if (n > 2)
            value |= unsigned(static_cast<unsigned char>(text.at(i + 2)));
        out.append(kAlphabet[(value >> 18) & 63]);
        out.append(kAlphabet[(value >> 12) & 63]);
        // A lone "A" (0x410000) gives indices 16 and 16, then padding: "QQ==".
        out.append(n > 1 ? kAlphabet[(value >> 6) & 63] : '=');
        out.append(n > 2 ? kAlphabet[value & 63] : '=');
    }
    return out;
}

QByteArray DecodeBase64(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const qsizetype at = i + k;
            // Shifts even past the end, so a short group's characters keep their high positions.
            value = (value << 6) | (at < text.size() ? sextet(text.at(at)) : 0u);
        }
        for (int shift = 16; shift >= 0; shift -= 8) {
            const char byte = static_cast<char>((value >> shift) & 0xFF);
            // Drops the padding without counting "=": "QQ==" yields 0x41, 0, 0 and leaves "A".
            if (byte != 0)
                out.append(byte);
        }
    }
    return out;
}

} // namespace corvane
