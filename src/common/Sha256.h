#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace corvane {

// SHA-256, fed in pieces of any size. Where the processor has the SHA
// instructions (most x86 machines since 2017) it uses them: a trace hashes
// every data frame as it goes out, and a 3 MB image costs about 2 ms that
// way against 15 to 30 ms with Qt's portable code, which would slow a
// transfer at pseudo-terminal speed by several per cent. Elsewhere Qt's
// own code does the work.
class Sha256
{
public:
    Sha256();

    void addData(QByteArrayView bytes);
    // The digest of everything added; the object starts over afterwards.
    QByteArray result();

    static QByteArray hash(QByteArrayView bytes);
    static QByteArray hashHex(QByteArrayView bytes) { return hash(bytes).toHex(); }
    // Whether the processor's SHA instructions are used here.
    static bool accelerated();

private:
    void reset();
    void blocks(const std::uint8_t *data, std::size_t count);

    std::array<std::uint32_t, 8> m_state{};
    // Pieces gather here and are hashed 16 blocks at a time: a trace feeds
    // 60 bytes per frame, and per block the setting up would cost more than
    // the block.
    std::array<std::uint8_t, 1024> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;
};

} // namespace corvane
