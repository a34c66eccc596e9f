#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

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

// How the server's version stands to the detector's. A version that cannot
// be read as one is an error answer: it is never written, and never called
// new. One that can, against a detector whose own version cannot be read
// (firmware "B1.05", a database of 31 February), is Incomparable: neither
// newer nor older, and never written unasked.
enum class VersionOrder { Newer, Current, Older, Unreadable, Incomparable };

// One date a database version text of the server can stand for, with the
// text as the window shows it (day.month.year, the server's own digits).
struct DatabaseReading
{
    QDate date;
    QString shown;
};

// The dates a database version text can be read as, each once. The server
// writes the day, the month and "20YY" run together, either without leading
// zeros as the detector does (15122015, 532016) or with them (01012010), or
// as D.M.YYYY (16.12.2026). Where the digits split more than one way
// (1112016: 1.11 or 11.1) every split that makes a date is a reading.
// Nothing for any other text, an impossible date (day 0, month 13) among
// them.
QList<DatabaseReading> databaseVersionReadings(const QByteArray &item);

// Item 0 of the database check against the detector's version: its text
// (bytes 15 to 17 as "%d%d20%d") and its date. An item that names an error
// or reads as no date is Unreadable; one equal to the detector's text is
// Current whatever else. Otherwise by the dates: Older when any reading is
// older (an older image is never written unasked), else Newer when any is
// newer, else Current. A detector with no database (its three numbers all
// zero) takes any readable version as newer; one whose numbers make no date
// otherwise is Incomparable.
VersionOrder compareDatabaseVersion(const QByteArray &item, const QByteArray &detectorText,
                                    const QDate &detectorDate);

// A firmware version of the form two digits, point, two digits ("01.05"),
// as the numbers before and after the point; nothing for any other text.
struct FirmwareNumber
{
    int major = 0;
    int minor = 0;
    friend auto operator<=>(const FirmwareNumber &, const FirmwareNumber &) = default;
};
std::optional<FirmwareNumber> firmwareNumber(const QByteArray &text);

// Item 1 of the firmware check against the detector's firmware version. An
// item not of the form, or "00.00", is Unreadable. A detector never given
// firmware this way (an empty version: its bytes zero) takes any readable
// version as newer; one whose version is not of the form otherwise is
// Incomparable.
VersionOrder compareFirmwareVersion(const QByteArray &item, const QByteArray &detectorVersion);

// A downloaded image must be at least kMinimumImageSize, and no larger than
// the largest file of its kind the detector takes (`maximumSize`).
enum class ImageSize { TooShort, TooLong, Acceptable };
ImageSize checkImageSize(qint64 size, qint64 maximumSize = kMaximumImageSize);

} // namespace update
} // namespace corvane
