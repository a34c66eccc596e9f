/*
 * Builds the identification frame by copying four bytes over a packet that starts zeroed.
 */
#include "device/DevicePacket.h"

#include <algorithm>

namespace corvane {

DevicePacket makeInfoRequest()
{
    DevicePacket packet;
    std::copy(std::begin(proto::kInfoRequest), std::end(proto::kInfoRequest), packet.bytes.begin());
    return packet;
}

} // namespace corvane
