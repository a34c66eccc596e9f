// The form body a request line travels in: only the safe characters go out
// unescaped, and the reference server's own decoder gets the line back.

#include "FuzzSupport.h"

#include "ServerLogic.h"
#include "common/CodePage.h"
#include "update/UpdateProtocol.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line = fuzz::bytesOf(data, size);
    const QByteArray body = formBody(line);

    int equals = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*'
            || c == '-' || c == '.' || c == '_' || c == '+' || c == '%' || c == '=';
        FUZZ_CHECK(safe);
        if (c == '=')
            ++equals;
        if (c == '%') {
            FUZZ_CHECK(i + 2 < body.size());
            FUZZ_CHECK(QByteArray("0123456789ABCDEF").contains(body[i + 1]));
            FUZZ_CHECK(QByteArray("0123456789ABCDEF").contains(body[i + 2]));
        }
    }
    // The one parameter: its name ends at the line's first "=".
    FUZZ_CHECK(equals == (line.contains('=') ? 1 : 0));

    const server::DecodedRequest request = server::decodeRequest(body);
    FUZZ_CHECK(request.line == fromCp1251(line));

    // The request lines that carry the user's texts keep them whole.
    const server::DecodedRequest feedback = server::decodeRequest(formBody(feedbackLine("u1", "p1", line)));
    FUZZ_CHECK(feedback.value(QStringLiteral("message")) == fromCp1251(line));
    FUZZ_CHECK(feedback.kind == QStringLiteral("v4"));
    return 0;
}
