/*
 * Rebuilds content from a run of packets and hands one report per transfer to a sink. dataPacket()
 * collects payload and checks the numbering, closingPacket() compares the announced length and
 * padding with what was collected, and both open a transfer themselves when none is active.
 * Closing and cutting off both leave through finish(), which adds the collected state and frees
 * the tracker for the next transfer.
 */
#include "TransferTracker.h"

#include "SimProtocol.h"
#include "device/DeviceProtocol.h"

#include <utility>

namespace corvane::sim {

TransferTracker::TransferTracker(Sink sink)
    : m_sink(std::move(sink))
{
}

void TransferTracker::begin(std::uint8_t kind, std::uint8_t byte1)
{
    m_active = true;
    m_kind = kind;
    m_byte1 = byte1;
    m_nextNumber = 1;
    m_packets = 0;
    m_numberingOk = true;
    m_payload.clear();
}

void TransferTracker::dataPacket(const std::uint8_t *frame)
{
    const std::uint8_t kind = frame[0];
    const std::uint8_t byte1 = frame[1];
    const auto number = static_cast<std::uint16_t>((frame[2] << 8) | frame[3]);

    // Another kind or sound is another transfer; so is a packet 1 that is not
    // the wrap of the numbering after 65535.
    if (m_active && (kind != m_kind || byte1 != m_byte1 || (number == 1 && m_nextNumber != 1)))
        cutOff();
    if (!m_active)
        begin(kind, byte1);

    if (number != m_nextNumber)
        m_numberingOk = false;
    // Follow the sender after a gap so that one gap is not reported per packet.
    m_nextNumber = static_cast<std::uint16_t>(number + 1);
    ++m_packets;
    m_payload.append(reinterpret_cast<const char *>(frame + proto::kHeaderSize), proto::kPayloadSize);
}

void TransferTracker::closingPacket(const std::uint8_t *frame)
{
    const std::uint8_t kind = frame[0];
    if (m_active && kind != m_kind)
        cutOff();
    if (!m_active)
        begin(kind, 0);

    const std::uint32_t length = (std::uint32_t(frame[4]) << 24) | (std::uint32_t(frame[5]) << 16)
                                 | (std::uint32_t(frame[6]) << 8) | std::uint32_t(frame[7]);
    TransferReport report;
    report.closed = true;
    report.length = length;
    // Rounds up: 125 bytes need (125 + 59) / 60 = 3 packets. The 64-bit sum keeps a length near
    // the 32-bit limit from wrapping.
    report.lengthOk = (std::int64_t(length) + proto::kPayloadSize - 1) / proto::kPayloadSize == m_packets;
    report.paddingOk = zeroFilled(frame, 8, proto::kFrameSize);
    // Three packets hold 180 bytes, so a length of 125 leaves 55 padding bytes to check and cut
    // off. A length beyond what arrived keeps it all.
    if (std::int64_t(length) < m_payload.size()) {
        const auto *tail = reinterpret_cast<const std::uint8_t *>(m_payload.constData());
        report.paddingOk = report.paddingOk && zeroFilled(tail, qsizetype(length), m_payload.size());
        m_payload.truncate(length);
    }
    finish(std::move(report));
}

void TransferTracker::cutOff()
{
    if (!m_active)
        return;
    finish(TransferReport{});
}

void TransferTracker::finish(TransferReport &&report)
{
    report.kind = static_cast<char>(m_kind);
    report.byte1 = m_byte1;
    report.packets = m_packets;
    report.numberingOk = m_numberingOk;
    report.content = std::move(m_payload);
    // The tracker is empty and idle before the sink runs, so active() is already false inside it.
    m_payload = QByteArray();
    m_active = false;
    if (m_sink)
        m_sink(std::move(report));
}

} // namespace corvane::sim
