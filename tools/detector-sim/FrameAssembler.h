#pragma once

// Cuts the byte stream read from the port into 64-byte frames. A read may end
// in the middle of a frame or hold many frames; whole frames are handed on
// straight from the read buffer, only a frame split across reads is copied.

#include "device/DeviceProtocol.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstring>

namespace corvane::sim {

class FrameAssembler
{
public:
    // Calls onFrame(const std::uint8_t *frame) for every frame completed by
    // these bytes. When onFrame returns false the rest of the input is
    // dropped (the device went away in the middle of a read).
    template <class OnFrame>
    void feed(const char *data, qsizetype size, OnFrame &&onFrame)
    {
        constexpr qsizetype frameSize = proto::kFrameSize;
        const auto *in = reinterpret_cast<const std::uint8_t *>(data);
        qsizetype pos = 0;
        if (m_filled > 0) {
            const qsizetype take = qMin(frameSize - m_filled, size);
            std::memcpy(m_partial.data() + m_filled, in, std::size_t(take));
            m_filled += take;
            pos = take;
            if (m_filled < frameSize)
                return;
            m_filled = 0;
            if (!onFrame(static_cast<const std::uint8_t *>(m_partial.data())))
                return;
        }
        for (; size - pos >= frameSize; pos += frameSize) {
            if (!onFrame(in + pos))
                return;
        }
        m_filled = size - pos;
        std::memcpy(m_partial.data(), in + pos, std::size_t(m_filled));
    }

    // Forgets a partly received frame (a new port starts a new stream).
    void reset() { m_filled = 0; }
    qsizetype pending() const { return m_filled; }

private:
    std::array<std::uint8_t, proto::kFrameSize> m_partial{};
    qsizetype m_filled = 0;
};

} // namespace corvane::sim
