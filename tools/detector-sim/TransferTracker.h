#pragma once

// Follows the data and closing packets of content transfers and puts the
// content back together. A transfer ends at its closing packet, or is cut off
// when the device goes away or a new transfer begins without one.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::sim {

struct TransferReport {
    char kind = 0;               // 'S', 'G' or 'P'
    std::uint8_t byte1 = 0;      // the sound number for 'S'
    std::int64_t packets = 0;    // data packets received
    std::optional<std::uint32_t> length;  // from the closing packet
    QByteArray content;          // the first `length` payload bytes; every payload byte when cut off
    bool numberingOk = true;     // 1, 2, 3 ... modulo 65536, no gaps or repeats
    bool lengthOk = false;       // ceil(length / 60) == packets
    bool paddingOk = true;       // bytes past the content and the closing packet's tail are zero
    bool closed = false;         // ended by its closing packet
};

class TransferTracker
{
public:
    using Sink = std::function<void(TransferReport &&)>;
    explicit TransferTracker(Sink sink);

    void dataPacket(const std::uint8_t *frame);
    void closingPacket(const std::uint8_t *frame);
    // Reports a transfer in progress as cut off.
    void cutOff();

    bool active() const { return m_active; }

private:
    void begin(std::uint8_t kind, std::uint8_t byte1);
    void finish(TransferReport &&report);

    Sink m_sink;
    bool m_active = false;
    std::uint8_t m_kind = 0;
    std::uint8_t m_byte1 = 0;
    std::uint16_t m_nextNumber = 1;
    std::int64_t m_packets = 0;
    bool m_numberingOk = true;
    QByteArray m_payload;
};

} // namespace corvane::sim
