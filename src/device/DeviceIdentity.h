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
    // The 24 bytes of the answer as they came, but for byte 14, which means
    // nothing and is kept as 0. Which detector this is rests on these bytes,
    // not on the texts above (SerialNumber ends at its first zero byte).
    QByteArray Answer{};

    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};

// Whether two identities are the same detector: the same model code and all
// twelve serial number bytes, compared as they came over the wire. Two
// detectors whose serial numbers differ only after a zero byte are two.
bool sameDetector(const DeviceIdentity &a, const DeviceIdentity &b);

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

// Whether the 24 bytes that came after the "info" request can be the
// detector's answer. Many boards share its USB ID (an echo of the request, a
// stream of text, 24 bytes of anything would all decode), so it counts only
// as 24 bytes that are not our own request coming back, that name a model or
// a serial number (not all zero: a board that answers zeros names nothing),
// whose four firmware bytes are printable characters (or all zero: a
// detector never given firmware this way) and whose database bytes are a
// date, day 1-31 and month 1-12 (or all zero: no database yet). The model
// code may be one this program does not know. What follows the 24 bytes is
// not looked at: a detector may send its answer in a whole USB packet, or a
// status byte after it. Whether an answer is the detector's also takes that
// it is given again alike (see IdentityJudge).
bool isDetectorAnswer(QByteArrayView answer);

// The model name shown for a model code.
QString GetModelName(int modelCode);

} // namespace corvane
