#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>

#include <optional>

namespace corvane {

// What the detector reported in its identification answer. The texts are
// 8-bit texts, each ending before its first zero byte, as the update requests
// put them into their lines.
struct DeviceIdentity
{
    int ModelCode = 0;
    QByteArray SerialNumber;
    QByteArray DatabaseVersion;
    QByteArray FirmwareVersion;
    QByteArray PlateVersion;
    // The database version as the date its three numbers are (day, month,
    // year after 2000); invalid when they make none. DatabaseVersion runs
    // them together without separators, which cannot always be split again.
    QDate DatabaseDate{};

    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};

// The six texts of the device-information window's value labels.
struct IdentityDisplay
{
    QString model;            // lModelValue
    QString serialNumber;     // lSerialNumberValue
    QString databaseVersion;  // lDatabaseVersionValue
    QString firmwareVersion;  // lFirmwareVersionValue
    QString plateVersion;     // lPlateVerValue
    QString programVersion;   // lProgramVersionValue

    friend bool operator==(const IdentityDisplay &, const IdentityDisplay &) = default;
};

struct IdentityAnswer
{
    DeviceIdentity identity;
    IdentityDisplay display;  // programVersion is left empty: it is not the detector's
};

// Decodes the 24-byte answer to "info". Fewer bytes give nothing; only the
// first 24 are looked at.
std::optional<IdentityAnswer> decodeInfoAnswer(QByteArrayView answer);

// Whether the bytes that came after the "info" request can be the detector's
// answer. Many boards share its USB ID (an echo of the request, a stream of
// text, 24 bytes of anything would all decode), so it counts only as
// exactly 24 bytes that are not our own request coming back, whose four
// firmware bytes are printable characters (or all zero: a detector never
// given firmware this way) and whose database bytes are a date, day 1-31
// and month 1-12 (or all zero: no database yet). The model code may be one
// this program does not know. Whether more bytes followed the 24 is for the
// caller to see (see DeviceLink::askIdentity).
bool isDetectorAnswer(QByteArrayView answer);

// The model name shown for a model code.
QString GetModelName(int modelCode);

} // namespace corvane
