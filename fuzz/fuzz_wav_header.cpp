// The WAV header check every sound passes before its first byte goes out.

#include "FuzzSupport.h"

#include "content/SoundFlow.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray file = fuzz::bytesOf(data, size);
    const auto problem = wavHeaderProblem(file);
    if (problem) {
        FUZZ_CHECK(!problem->isEmpty());
        return 0;
    }
    // A header that passes holds what the detector plays.
    FUZZ_CHECK(file.size() >= kWavHeaderSize);
    FUZZ_CHECK(file.startsWith("RIFF") && file.mid(8, 4) == "WAVE");
    FUZZ_CHECK(quint8(file[22]) == 1 && quint8(file[34]) == 8);
    FUZZ_CHECK(quint8(file[24]) == 0x40 && quint8(file[25]) == 0x1F && file[26] == 0 && file[27] == 0);
    return 0;
}
