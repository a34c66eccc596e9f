// 1. The bare loop: PosixSerialTransport::writeFrame and nothing else.
#include "Bench.h"

#include "device/DevicePacket.h"
#include "device/DeviceProtocol.h"
#include "device/PosixSerialTransport.h"
#include "device/Transfer.h"

#include <array>

using namespace Qt::StringLiterals;

namespace corvane::bench {

// Writes the content packet by packet straight to the port, then sends an information request and
// waits for its answer. The result holds the wall and CPU time of the writes, closing packet
// included, and apart from them the time from the last of these writes to the answer. A failure at
// any step is reported through the bench and yields no measurement.
std::optional<Measure> runBare(Bench &b)
{
    const QString what = u"bare loop"_s;
    sim::DetectorSimProcess sim(b.simProgram(), b.runFolder(u"bare"_s));
    if (!b.startSimulator(sim, what))
        return std::nullopt;

    PosixSerialTransport port;
    if (!port.open(sim.link()) || !port.configure()) {
        b.fail(what, u"cannot open and configure %1"_s.arg(sim.link()));
        return std::nullopt;
    }
    const char *data = b.content.constData();
    const qsizetype length = b.content.size();
    DevicePacket frame;
    bool ok = true;

    // The CPU clock is read outside the two wall clock readings, so its own cost stays out of the
    // wall time.
    const double cpu0 = threadCpuMs();
    const Clock::time_point t0 = Clock::now();
    std::uint32_t number = 1;
    for (qsizetype at = 0; at < length; at += proto::kPayloadSize, ++number) {
        // Only the last packet can be short: with a payload size of 100, 250 bytes go out as 100,
        // 100 and 50, numbered 1 to 3.
        const int count = int(qMin<qsizetype>(proto::kPayloadSize, length - at));
        makeDataPacket(frame, proto::kKindDatabase, 0x00, number, data + at, count);
        if (!port.writeFrame(frame.data(), proto::kFrameSize)) {
            ok = false;
            break;
        }
    }
    const DevicePacket closing = makeClosingPacket(proto::kKindDatabase, std::uint32_t(length));
    // The write stands before ok, so the closing packet is sent even after a data packet failed,
    // while the result stays false.
    ok = port.writeFrame(closing.data(), proto::kFrameSize) && ok;
    const Clock::time_point t1 = Clock::now();
    const double cpu1 = threadCpuMs();

    // The detector answers only once it has taken in everything before the
    // request (the simulator also hashes and journals the image first).
    const DevicePacket request = makeInfoRequest();
    std::array<char, proto::kFrameSize> answer{};
    // After a failed write the request is neither sent nor waited for.
    const bool answered = ok && port.writeFrame(request.data(), request.size())
                          && port.read(answer.data(), proto::kInfoAnswerSize, 5000) == proto::kInfoAnswerSize;
    const Clock::time_point t2 = Clock::now();
    port.close();

    // Tested before the answer, because a failed write also leaves answered false and would be
    // reported as a missing answer.
    if (!ok) {
        b.fail(what, u"a write failed"_s);
        return std::nullopt;
    }
    if (!answered) {
        b.fail(what, u"no answer to the identification after the transfer"_s);
        return std::nullopt;
    }
    if (!b.verify(sim, what))
        return std::nullopt;
    return Measure{msBetween(t0, t1), cpu1 - cpu0, msBetween(t1, t2)};
}

} // namespace corvane::bench
