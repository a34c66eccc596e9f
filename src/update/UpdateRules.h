#pragma once

#include <QByteArray>

namespace corvane {

// What the database and firmware updates decide from the server's answers.
// Pure functions over 8-bit texts.
namespace update {

// A downloaded image shorter than this is not an image but an error page.
inline constexpr qint64 kMinimumImageSize = 16384;
// Packet numbers carry 16 bits: past 65,535 packets of 60 bytes they would
// wrap and the detector would write over the start of the image. Receiving
// stops here and the update is refused.
inline constexpr qint64 kMaximumImageSize = 65535 * 60;

// Whether the server's database version (item 0 of the check) names the
// detector's. The version counts as found only where no digit stands right
// before or after it: 5122015 is not found in 15122015 (the detector would
// otherwise never get the newer database), but is in "base 5122015 ok".
// An empty version is never found.
bool databaseVersionFound(const QByteArray &item, const QByteArray &version);

// Item 1 of the firmware check must be exactly five characters ("01.05").
bool firmwareVersionItemValid(const QByteArray &item);
// Whether item 1 holds the detector's firmware version; an empty one (zero
// bytes where the detector keeps it) is never found.
bool firmwareVersionFound(const QByteArray &item, const QByteArray &version);

enum class ImageSize { TooShort, TooLong, Acceptable };
ImageSize checkImageSize(qint64 size);

} // namespace update
} // namespace corvane
