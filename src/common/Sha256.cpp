/*
 * Computes SHA-256 over data that arrives in pieces. addData gathers small pieces in a buffer and
 * passes whole 64-byte blocks to blocks(), which picks the processor's SHA instructions or the
 * portable loop; both update the same eight state words and give the same digest. result() feeds
 * the padding through addData as well, hashes what is left and resets the object for the next
 * message. Blocks must be hashed in message order, since each one starts from the state the last
 * one left.
 */
#include "common/Sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define CORVANE_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace corvane {

namespace {

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31: at 0 the left shift would be by the full 32 bits, which is
// undefined.
inline std::uint32_t rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void portableBlocks(std::uint32_t *state, const std::uint8_t *data, std::size_t count)
{
    std::uint32_t w[64];
    for (; count > 0; --count, data += 64) {
        // Words are big-endian whatever the machine: bytes 01 02 03 04 become 0x01020304.
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(data[4 * i]) << 24 | std::uint32_t(data[4 * i + 1]) << 16
                 | std::uint32_t(data[4 * i + 2]) << 8 | std::uint32_t(data[4 * i + 3]);
        // Stretches 16 words to 64, each from four earlier ones: w[16] comes from w[0], w[1], w[9]
        // and w[14]. The sums wrap modulo 2^32, as the algorithm requires, so the type must stay
        // unsigned and 32 bits wide.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The result is added to the state from before the block, not stored over it; this chains
        // the blocks.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef CORVANE_SHA_NI

// SSSE3 and SSE4.1 are asked for too, because shaBlocks also uses their byte shuffle, align and
// blend; running it without them would end in an illegal instruction.
bool haveShaInstructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// The state is kept in the two registers as the instructions want it:
// ABEF and CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void shaBlocks(std::uint32_t *state, const std::uint8_t *data,
                                                           std::size_t count)
{
    // Reverses the bytes within each 32-bit lane, giving the big-endian words that the portable
    // loop builds by shifting.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), byteSwap);
        // Sixteen passes of four rounds make the 64 rounds of a block.
        for (int j = 0; j < 16; ++j) {
            __m128i words = _mm_add_epi32(w[j & 3], _mm_load_si128(reinterpret_cast<const __m128i *>(kRound + 4 * j)));
            // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed,
            // and it is written over cdgh. The second call does the same the other way round, and
            // after four rounds both names are right again.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            // The instruction reads only the two low words, so the two high ones are moved down
            // for the second pair of rounds.
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
            // The words four groups on: W[j+4] from W[j] .. W[j+3].
            if (j < 12) {
                // w is a ring of four groups, and the new group replaces the oldest, already used
                // above. msg1 adds the s0 terms, the align picks the words seven back, and msg2
                // adds the s1 terms. Passes 0 to 11 make groups 4 to 15; later passes need no
                // more.
                __m128i next = _mm_sha256msg1_epu32(w[j & 3], w[(j + 1) & 3]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(j + 3) & 3], w[(j + 2) & 3], 4));
                w[j & 3] = _mm_sha256msg2_epu32(next, w[(j + 3) & 3]);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Undoes the reordering done on entry, so that the state in memory keeps the plain a to h
    // order portableBlocks uses.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), hgfe);
}

// Set during static initialisation. A hash taken by another static object before that sees false
// and takes the portable path, with the same digest.
const bool kAccelerated = haveShaInstructions();

#else

constexpr bool kAccelerated = false;

#endif

} // namespace

Sha256::Sha256()
{
    reset();
}

bool Sha256::accelerated()
{
    return kAccelerated;
}

void Sha256::reset()
{
    m_state = kInitial;
    m_buffered = 0;
    m_length = 0;
}

void Sha256::blocks(const std::uint8_t *data, std::size_t count)
{
#ifdef CORVANE_SHA_NI
    if (kAccelerated) {
        shaBlocks(m_state.data(), data, count);
        return;
    }
#endif
    portableBlocks(m_state.data(), data, count);
}

void Sha256::addData(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    std::size_t size = std::size_t(bytes.size());
    m_length += size;
    // With 60-byte pieces, 17 leave 1020 bytes waiting; the 18th gives 4 to fill the buffer, 16
    // blocks are hashed, and its other 56 bytes start the buffer afresh.
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, m_buffer.size() - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, data, take);
        m_buffered += take;
        data += take;
        size -= take;
        if (m_buffered < m_buffer.size())
            return;
        blocks(m_buffer.data(), m_buffer.size() / 64);
        m_buffered = 0;
    }
    // The buffer is empty here, so a large piece is hashed straight from the caller's memory, and
    // only the part after its last whole block is kept.
    if (size >= m_buffer.size()) {
        blocks(data, size / 64);
        data += size / 64 * 64;
        size %= 64;
    }
    if (size > 0) {
        std::memcpy(m_buffer.data(), data, size);
        m_buffered = size;
    }
}

QByteArray Sha256::result()
{
    // Taken before the padding goes in, because addData counts the padding into m_length too.
    const std::uint64_t bits = m_length * 8;
    std::uint8_t tail[72] = {0x80};
    const std::size_t inBlock = m_buffered % 64;
    // The 0x80 byte and zeros run up to 8 bytes short of a block end, where the bit length goes.
    // With 3 bytes waiting the padding is 53, and 3 + 53 + 8 = 64. With 56 there is no room left,
    // so it is 64 and a second block follows: 56 + 64 + 8 = 128. That is also the longest case, 72
    // bytes, the size of tail.
    const std::size_t padding = (inBlock < 56 ? 56 : 120) - inBlock;
    for (int i = 0; i < 8; ++i)
        tail[padding + std::size_t(i)] = std::uint8_t(bits >> (56 - 8 * i));
    addData(QByteArrayView(reinterpret_cast<const char *>(tail), qsizetype(padding + 8)));
    // The padding ends on a block boundary: what still waits is whole blocks.
    blocks(m_buffer.data(), m_buffered / 64);
    QByteArray digest(32, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = char(m_state[std::size_t(i)] >> 24);
        digest[4 * i + 1] = char(m_state[std::size_t(i)] >> 16);
        digest[4 * i + 2] = char(m_state[std::size_t(i)] >> 8);
        digest[4 * i + 3] = char(m_state[std::size_t(i)]);
    }
    reset();
    return digest;
}

QByteArray Sha256::hash(QByteArrayView bytes)
{
    Sha256 sha;
    sha.addData(bytes);
    return sha.result();
}

} // namespace corvane
