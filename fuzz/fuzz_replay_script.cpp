// A trace as the detector simulator's replay reads it: whatever a trace
// file holds, the script it makes is one the replay can play (frames of
// their stated size, images whose length fits their frame count), or none
// with a reason.

#include "FuzzSupport.h"

#include "ReplayScript.h"
#include "device/DeviceProtocol.h"

using namespace corvane;
using namespace corvane::sim;

void corvane::fuzz::prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString error;
    const std::optional<ReplayScript> script = parseReplayScript(fuzz::bytesOf(data, size), {}, &error);
    if (!script) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!script->port.isEmpty());
    for (const ReplayStep &step : script->steps) {
        FUZZ_CHECK(step.line >= 2);
        switch (step.kind) {
        case ReplayStep::Kind::Expect:
            FUZZ_CHECK(step.bytes.size() <= 4096);
            break;
        case ReplayStep::Kind::ExpectData:
            FUZZ_CHECK(step.frames >= 1);
            FUZZ_CHECK(step.length > (step.frames - 1) * proto::kPayloadSize);
            FUZZ_CHECK(step.length <= step.frames * proto::kPayloadSize);
            FUZZ_CHECK(step.sha256.size() == 32);
            FUZZ_CHECK(step.first.size() == proto::kFrameSize && step.last.size() == proto::kFrameSize);
            break;
        case ReplayStep::Kind::Say:
            FUZZ_CHECK(!step.bytes.isEmpty());
            break;
        case ReplayStep::Kind::Unplug:
        case ReplayStep::Kind::PlugIn:
        case ReplayStep::Kind::Stall:
            break;
        }
    }
    return 0;
}
