#pragma once

// What the exchange and transport tests send and ask for: the image cap, an
// image of every byte value and the detector the requests speak for.

#include "device/DeviceIdentity.h"

#include <QByteArray>

namespace corvane::test {

inline constexpr qint64 kImageCap = 3932100;

inline QByteArray image(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 17) & 0xFF);
    return bytes;
}

inline DeviceIdentity identity()
{
    return DeviceIdentity{3, "0123456789ab", "15122015", "01.05", "1.2"};
}

} // namespace corvane::test
