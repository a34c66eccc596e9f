#pragma once

// Wire constants of the detector's serial protocol. Shared by the program and
// the detector simulator; each side has its own encoder and decoder, so a
// mistake in one is not mirrored by the other.

#include <cstdint>

namespace corvane::proto {

inline constexpr int kFrameSize = 64;     // every write to the detector
inline constexpr int kHeaderSize = 4;
inline constexpr int kPayloadSize = 60;   // content bytes per data packet
inline constexpr int kInfoAnswerSize = 24;

inline constexpr char kInfoRequest[4] = {'i', 'n', 'f', 'o'};

// Kind letters, byte 0 of every transfer packet.
inline constexpr std::uint8_t kKindSound = 0x53;     // 'S'
inline constexpr std::uint8_t kKindDatabase = 0x47;  // 'G'
inline constexpr std::uint8_t kKindFirmware = 0x50;  // 'P'

// Bytes 1..3 of the closing packet.
inline constexpr std::uint8_t kClosingMarker = 0xFF;

inline constexpr int kBaudRate = 38400;

// USB identity of the detector.
inline constexpr std::uint16_t kUsbVendorId = 0x0483;
inline constexpr std::uint16_t kUsbProductId = 0x5740;

} // namespace corvane::proto
