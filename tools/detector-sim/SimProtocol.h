#pragma once

// The detector's side of the wire: what a frame is, the identification
// answer it sends back, and the version texts it understands. Written apart
// from the program's encoder on purpose; only the constants are shared.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace corvane::sim {

struct DbVersion {
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t year = 0;  // years after 2000
    friend bool operator==(const DbVersion &, const DbVersion &) = default;
};

struct FwVersion {
    std::array<char, 4> chars{};  // "01.05" is kept as '0','1','0','5'
    friend bool operator==(const FwVersion &, const FwVersion &) = default;
};

struct PlateVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    friend bool operator==(const PlateVersion &, const PlateVersion &) = default;
};

using SerialNumber = std::array<std::uint8_t, 12>;

struct Identity {
    std::uint16_t model = 3;
    SerialNumber serial = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};
    DbVersion database{15, 12, 15};
    FwVersion firmware{{'0', '1', '0', '5'}};
    PlateVersion plate{1, 2};
};

// The 24-byte identification answer.
QByteArray buildInfoAnswer(const Identity &identity);

// Command-line and state-file texts. Each returns nothing when the text is
// not exactly in its form.
std::optional<std::uint16_t> parseModel(QStringView text);        // 0..65535
std::optional<SerialNumber> parseSerial(QStringView text);        // 24 hex digits
std::optional<DbVersion> parseDbVersion(QStringView text);        // D.M.YY, each 0..255
std::optional<FwVersion> parseFwVersion(QStringView text);        // XX.XX, printable ASCII
std::optional<PlateVersion> parsePlateVersion(QStringView text);  // A.B, each 0..255

QString formatDbVersion(DbVersion version);
QString formatFwVersion(FwVersion version);

// Version tags at the very start of a written image:
//   "CORVANE-DB D.M.YY\n" in a database, "CORVANE-FW XX.XX\n" in a firmware.
inline constexpr char kDatabaseTag[] = "CORVANE-DB ";
inline constexpr char kFirmwareTag[] = "CORVANE-FW ";
std::optional<DbVersion> databaseTag(const QByteArray &image);
std::optional<FwVersion> firmwareTag(const QByteArray &image);

enum class FrameType { Info, Data, Closing, Unknown };

// Looks at one whole 64-byte frame.
FrameType classifyFrame(const std::uint8_t *frame);

// True when bytes [from, to) are all zero.
bool zeroFilled(const std::uint8_t *bytes, qsizetype from, qsizetype to);

} // namespace corvane::sim
