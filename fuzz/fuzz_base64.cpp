// The stored account's base64 codec: any stored text decodes, and every
// 8-bit text survives the round trip up to its first zero byte.

#include "FuzzSupport.h"

#include "update/Base64.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);

    // The input as a stored (possibly damaged) text.
    const QByteArray decoded = DecodeBase64(bytes);
    FUZZ_CHECK(!decoded.contains('\0'));
    FUZZ_CHECK(decoded.size() <= (bytes.size() + 3) / 4 * 3);

    // The input as a text to store.
    const qsizetype zero = bytes.indexOf('\0');
    const QByteArray text = zero < 0 ? bytes : bytes.left(zero);
    const QByteArray encoded = EncodeBase64(bytes);
    FUZZ_CHECK(encoded.size() == (text.size() + 2) / 3 * 4);
    FUZZ_CHECK(encoded == text.toBase64());
    FUZZ_CHECK(DecodeBase64(encoded) == text);
    // Canonical base64 of a text without zero bytes reads as Qt reads it.
    if (bytes.size() % 4 == 0) {
        const auto strict = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        if (strict && !strict.decoded.contains('\0') && strict.decoded.toBase64() == bytes)
            FUZZ_CHECK(strict.decoded == decoded);
    }
    return 0;
}
