#pragma once

#include "device/DeviceProtocol.h"

#include <array>

namespace corvane {

// The fixed frame of every write to the detector: a 4-byte header, a 60-byte
// payload, every byte its command does not fill left 0. Written whole.
struct DevicePacket
{
    std::array<char, proto::kFrameSize> bytes{};

    char *data() { return bytes.data(); }
    const char *data() const { return bytes.data(); }
    static constexpr int size() { return proto::kFrameSize; }
};

// The identification request: "info" and 60 zero bytes.
DevicePacket makeInfoRequest();

} // namespace corvane
