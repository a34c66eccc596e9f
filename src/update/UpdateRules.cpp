#include "update/UpdateRules.h"

#include "update/UpdateProtocol.h"

#include <QByteArrayView>

namespace corvane::update {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(QByteArrayView text)
{
    for (const char c : text)
        if (!isDigit(c))
            return false;
    return !text.isEmpty();
}

int number(QByteArrayView digits)
{
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool leadingZero(QByteArrayView part)
{
    return part.size() > 1 && part.front() == '0';
}

// A year as the server writes it: "20" and two digits.
bool isServerYear(QByteArrayView year)
{
    return year.size() == 4 && year.startsWith("20") && allDigits(year);
}

} // namespace

QList<DatabaseReading> databaseVersionReadings(const QByteArray &item)
{
    QList<DatabaseReading> readings;
    const auto add = [&readings](QByteArrayView day, QByteArrayView month, QByteArrayView year) {
        const QDate date(number(year), number(month), number(day));
        if (!date.isValid())
            return;
        for (const DatabaseReading &reading : std::as_const(readings))
            if (reading.date == date)
                return;
        readings.append({date, QString::fromLatin1(day) + u'.' + QString::fromLatin1(month) + u'.'
                                   + QString::fromLatin1(year)});
    };

    const QList<QByteArray> parts = item.split('.');
    if (parts.size() == 3) {
        const QByteArray &day = parts[0];
        const QByteArray &month = parts[1];
        if (allDigits(day) && day.size() <= 2 && allDigits(month) && month.size() <= 2 && isServerYear(parts[2]))
            add(day, month, parts[2]);
        return readings;
    }

    // Day, month and year run together: two to four digits before "20YY".
    const QByteArrayView text(item);
    if (text.size() < 6 || text.size() > 8 || !allDigits(text) || !isServerYear(text.last(4)))
        return readings;
    const QByteArrayView front = text.first(text.size() - 4);
    for (qsizetype dayDigits = 1; dayDigits <= 2; ++dayDigits) {
        const qsizetype monthDigits = front.size() - dayDigits;
        if (monthDigits < 1 || monthDigits > 2)
            continue;
        const QByteArrayView day = front.first(dayDigits);
        const QByteArrayView month = front.sliced(dayDigits);
        // Either both with two digits (leading zeros allowed), or neither
        // with a leading zero, as the detector prints them.
        const bool padded = dayDigits == 2 && monthDigits == 2;
        if (!padded && (leadingZero(day) || leadingZero(month)))
            continue;
        add(day, month, text.last(4));
    }
    return readings;
}

VersionOrder compareDatabaseVersion(const QByteArray &item, const QByteArray &detectorText,
                                    const QDate &detectorDate)
{
    // An error named in the answer wins even where the version is in it too.
    if (containsErrorWord(item))
        return VersionOrder::Unreadable;
    if (!detectorText.isEmpty() && item == detectorText)
        return VersionOrder::Current;
    const QList<DatabaseReading> readings = databaseVersionReadings(item);
    if (readings.isEmpty())
        return VersionOrder::Unreadable;
    if (!detectorDate.isValid()) {
        // Day 0, month 0, year 0 run together as the detector prints them:
        // it holds no database yet, and any is better than none.
        return detectorText == "00200" ? VersionOrder::Newer : VersionOrder::Incomparable;
    }
    bool newer = false;
    for (const DatabaseReading &reading : readings) {
        // Digits that may also stand for an older date: not written unasked.
        if (reading.date < detectorDate)
            return VersionOrder::Older;
        newer = newer || reading.date > detectorDate;
    }
    return newer ? VersionOrder::Newer : VersionOrder::Current;
}

std::optional<FirmwareNumber> firmwareNumber(const QByteArray &text)
{
    if (text.size() != 5 || text.at(2) != '.')
        return std::nullopt;
    const QByteArrayView view(text);
    if (!allDigits(view.first(2)) || !allDigits(view.last(2)))
        return std::nullopt;
    return FirmwareNumber{number(view.first(2)), number(view.last(2))};
}

VersionOrder compareFirmwareVersion(const QByteArray &item, const QByteArray &detectorVersion)
{
    const std::optional<FirmwareNumber> server = firmwareNumber(item);
    if (!server || *server == FirmwareNumber{})
        return VersionOrder::Unreadable;
    // Zero bytes where the detector keeps its version: never given firmware
    // this way, and whatever the server holds is better than none.
    if (detectorVersion.isEmpty())
        return VersionOrder::Newer;
    const std::optional<FirmwareNumber> detector = firmwareNumber(detectorVersion);
    if (!detector)
        return VersionOrder::Incomparable;
    if (*server > *detector)
        return VersionOrder::Newer;
    return *server < *detector ? VersionOrder::Older : VersionOrder::Current;
}

ImageSize checkImageSize(qint64 size, qint64 maximumSize)
{
    if (size < kMinimumImageSize)
        return ImageSize::TooShort;
    if (size > qMin(maximumSize, kMaximumImageSize))
        return ImageSize::TooLong;
    return ImageSize::Acceptable;
}

} // namespace corvane::update
