/*
 * Turns the raw bytes of an identification answer into values to compare and texts to show, and
 * judges whether such bytes can be a detector's at all. decodeInfoAnswer checks nothing but the
 * length, so the judgement rests with isDetectorAnswer, which reads the same offsets but does not
 * decode. sameDetector works on the raw bytes that decoding keeps in the identity.
 */
#include "device/DeviceIdentity.h"

#include "common/AppTexts.h"
#include "common/CodePage.h"
#include "device/DeviceProtocol.h"
#include "device/DevicePacket.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Answer layout: model 0-1, serial 2-13, (14 unused), database 15-17,
// firmware 18-21, board 22-23.
constexpr int kModelAt = 0;
constexpr int kSerialAt = 2;
constexpr int kSerialSize = 12;
// Also serves as the length of the model and serial number together, bytes 0-13, in
// isDetectorAnswer and sameDetector.
constexpr int kUnusedAt = 14;
constexpr int kDatabaseAt = 15;
constexpr int kFirmwareAt = 18;
constexpr int kPlateAt = 22;

// A text built from raw bytes ends at its first zero byte, as a C string does.
QByteArray asText(QByteArray bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

} // namespace

std::optional<IdentityAnswer> decodeInfoAnswer(QByteArrayView answer)
{
    if (answer.size() < proto::kInfoAnswerSize)
        return std::nullopt;
    // Where char is signed, a byte such as 0xE7 would read as -25 without the cast instead of 231.
    const auto byte = [&](int i) { return int(static_cast<unsigned char>(answer[i])); };

    IdentityAnswer result;
    DeviceIdentity &id = result.identity;
    IdentityDisplay &shown = result.display;

    // High byte first: bytes 1 and 2 give 258.
    id.ModelCode = byte(kModelAt) * 256 + byte(kModelAt + 1);
    shown.model = GetModelName(id.ModelCode);

    const QByteArrayView serial = answer.sliced(kSerialAt, kSerialSize);
    id.SerialNumber = asText(serial.toByteArray());
    // Shows all twelve bytes as 24 hex digits, also those after a zero byte, where the text above
    // ends.
    shown.serialNumber = QString::fromLatin1(serial.toByteArray().toHex());

    const QByteArray d1 = QByteArray::number(byte(kDatabaseAt));
    const QByteArray d2 = QByteArray::number(byte(kDatabaseAt + 1));
    const QByteArray d3 = QByteArray::number(byte(kDatabaseAt + 2));
    // Numbers are not padded: 5, 3, 24 give "532024" here and "5.3.2024" for display. Days and
    // months 1, 11 and 11, 1 both start with "111", hence the separate date.
    id.DatabaseVersion = d1 + d2 + "20" + d3;
    id.DatabaseDate = QDate(2000 + byte(kDatabaseAt + 2), byte(kDatabaseAt + 1), byte(kDatabaseAt));
    shown.databaseVersion = QString::fromLatin1(d1 + '.' + d2 + ".20" + d3);

    // Wire bytes "0123" become "01.23". The array has no closing zero, so its size is passed
    // along.
    const char firmware[5] = {answer[kFirmwareAt], answer[kFirmwareAt + 1], '.',
                              answer[kFirmwareAt + 2], answer[kFirmwareAt + 3]};
    id.FirmwareVersion = asText(QByteArray(firmware, sizeof firmware));
    shown.firmwareVersion = fromCp1251(id.FirmwareVersion);

    id.PlateVersion = QByteArray::number(byte(kPlateAt)) + '.' + QByteArray::number(byte(kPlateAt + 1));
    shown.plateVersion = QString::fromLatin1(id.PlateVersion);

    id.Answer = answer.first(proto::kInfoAnswerSize).toByteArray();
    // Cleared so that the default equality of two identities does not hang on a byte without
    // meaning.
    id.Answer[kUnusedAt] = '\0';

    return result;
}

bool isDetectorAnswer(QByteArrayView answer)
{
    if (answer.size() != proto::kInfoAnswerSize)
        return false;
    const DevicePacket request = makeInfoRequest();
    if (answer == QByteArrayView(request.data(), proto::kInfoAnswerSize))
        return false;
    const auto byte = [&](int i) { return int(static_cast<unsigned char>(answer[i])); };
    const auto allZero = [&](int from, int count) {
        const QByteArrayView part = answer.sliced(from, count);
        return std::all_of(part.begin(), part.end(), [](char c) { return c == 0; });
    };

    // Zeros where the model and serial number go name no device.
    if (allZero(kModelAt, kUnusedAt))
        return false;

    const QByteArrayView firmware = answer.sliced(kFirmwareAt, 4);
    const bool printable = std::all_of(firmware.begin(), firmware.end(), [](char c) {
        const int u = static_cast<unsigned char>(c);
        return u >= 0x20 && u <= 0x7E;
    });
    // A mix fails both tests: three digits and one zero byte are neither all printable nor all
    // zero.
    if (!printable && !allZero(kFirmwareAt, 4))
        return false;

    const int day = byte(kDatabaseAt);
    const int month = byte(kDatabaseAt + 1);
    // Only the ranges are checked: 31 February passes here, while decodeInfoAnswer gives it an
    // invalid DatabaseDate.
    const bool date = day >= 1 && day <= 31 && month >= 1 && month <= 12;
    return date || allZero(kDatabaseAt, 3);
}

bool sameDetector(const DeviceIdentity &a, const DeviceIdentity &b)
{
    // An identity that came from no answer is no detector, not even the same
    // as another such.
    if (a.Answer.size() < proto::kInfoAnswerSize || b.Answer.size() < proto::kInfoAnswerSize)
        return false;
    // Database, firmware and board bytes are left out, so a detector stays the same one after an
    // update.
    return a.Answer.first(kUnusedAt) == b.Answer.first(kUnusedAt);
}

// An unknown code still gets a text, since isDetectorAnswer accepts codes not listed here.
QString GetModelName(int modelCode)
{
    switch (modelCode) {
    case 1:
        return u"Corvane 7X"_s;
    case 2:
        return u"Corvane 7X Duo"_s;
    case 3:
        return u"Corvane 7X Pro"_s;
    case 4:
        return u"Corvane 7X Nord"_s;
    default:
        return DeviceTexts::tr("Не определена");
    }
}

} // namespace corvane
