#pragma once

// The frames the detector simulator's tests send, built by the tests' own
// small encoder, written from the wire layout, so neither the simulator nor
// the program's encoder checks itself.

#include "InfoAnswer.h"
#include "TestUtil.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.size() << " bytes: " << bytes.left(80).toHex(' ').constData() << (bytes.size() > 80 ? " ..." : "");
}

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {

inline QByteArray dataPacket(char kind, int byte1, int number, const QByteArray &chunk)
{
    QByteArray frame(64, '\0');
    frame[0] = kind;
    frame[1] = char(byte1);
    frame[2] = char((number >> 8) & 0xff);
    frame[3] = char(number & 0xff);
    std::memcpy(frame.data() + 4, chunk.constData(), std::size_t(chunk.size()));
    return frame;
}

inline QByteArray closingPacket(char kind, quint32 length)
{
    QByteArray frame(64, '\0');
    frame[0] = kind;
    frame[1] = frame[2] = frame[3] = char(0xff);
    frame[4] = char(length >> 24);
    frame[5] = char((length >> 16) & 0xff);
    frame[6] = char((length >> 8) & 0xff);
    frame[7] = char(length & 0xff);
    return frame;
}

// The data packets of a content, numbered from 1 with the low 16 bits.
inline QByteArray dataPackets(char kind, int byte1, const QByteArray &content)
{
    QByteArray out;
    int number = 1;
    for (qsizetype pos = 0; pos < content.size(); pos += 60, ++number)
        out += dataPacket(kind, byte1, number & 0xffff, content.mid(pos, 60));
    return out;
}

inline QByteArray transfer(char kind, int byte1, const QByteArray &content)
{
    return dataPackets(kind, byte1, content) + closingPacket(kind, quint32(content.size()));
}

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    // Bytes a cooked terminal would change or swallow must be among them.
    const char touchy[] = {'\n', '\r', '\0', char(0x11), char(0x13), char(0x03), char(0x7f), char(0xff)};
    for (std::size_t i = 0; i < sizeof touchy && qsizetype(i) < size; ++i)
        bytes[qsizetype(i) * size / qsizetype(sizeof touchy)] = touchy[i];
    return bytes;
}

inline QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

} // namespace corvane::test
