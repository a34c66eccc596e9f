// The content coding of a server answer. The input is the coding's name up
// to the first newline, then the body, decoded as the HTTP transport does.
// The body is also compressed by the reference server in every coding it
// plays and must come back exactly.

#include "FuzzSupport.h"

#include "ServerLogic.h"
#include "update/ContentDecoding.h"

#include <zlib.h>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype newline = input.indexOf('\n');
    const QByteArray coding = newline < 0 ? QByteArray() : input.left(newline);
    const QByteArray body = newline < 0 ? input : input.mid(newline + 1);
    const QByteArray name = coding.trimmed().toLower();
    const bool known = name.isEmpty() || name == "identity" || name == "gzip" || name == "x-gzip" || name == "deflate";

    // The cap the exchange gives a text answer, and a small one.
    for (const qint64 cap : {qint64(1) << 20, qint64(64)}) {
        QByteArray out = "stale";
        QString error;
        bool overCap = true;
        const bool ok = decodeContent(coding, body, cap, out, error, &overCap);
        if (!known)
            FUZZ_CHECK(!ok && !error.isEmpty());
        if (ok) {
            FUZZ_CHECK(error.isEmpty() && !overCap);
            if (name.isEmpty() || name == "identity")
                FUZZ_CHECK(out == body);
            else
                FUZZ_CHECK(out.size() <= cap);
        } else {
            FUZZ_CHECK(!error.isEmpty());
            if (known)
                FUZZ_CHECK(out.isEmpty());
        }
    }

    // Whatever the server compresses, the program gets back.
    const struct
    {
        const char *coding;
        int windowBits;
    } codings[] = {{"gzip", 16 + MAX_WBITS}, {"x-gzip", 16 + MAX_WBITS}, {"deflate", MAX_WBITS}, {"deflate", -MAX_WBITS}};
    for (const auto &c : codings) {
        QByteArray out;
        QString error;
        FUZZ_CHECK(decodeContent(c.coding, server::compressBody(body, c.windowBits), -1, out, error));
        FUZZ_CHECK(out == body);
    }
    // Two gzip members, one per half, as the server's gzip-members fault sends.
    const qsizetype half = body.size() / 2;
    QByteArray out;
    QString error;
    FUZZ_CHECK(decodeContent("gzip",
                             server::compressBody(body.left(half), 16 + MAX_WBITS)
                                 + server::compressBody(body.mid(half), 16 + MAX_WBITS),
                             -1, out, error));
    FUZZ_CHECK(out == body);
    return 0;
}
