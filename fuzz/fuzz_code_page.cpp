// windows-1251, where 8-bit text meets Unicode: every byte comes back
// unchanged, and every Unicode text turns into one byte per UTF-16 unit.

#include "FuzzSupport.h"

#include "common/CodePage.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString text = fromCp1251(bytes);
    FUZZ_CHECK(text.size() == bytes.size());
    FUZZ_CHECK(toCp1251(text) == bytes);
    for (QChar c : text)
        FUZZ_CHECK(!c.isSurrogate());

    const QString unicode = fuzz::utf16Of(data, size);
    const QByteArray narrow = toCp1251(unicode);
    FUZZ_CHECK(narrow.size() == unicode.size());
    const QString back = fromCp1251(narrow);
    for (qsizetype i = 0; i < unicode.size(); ++i) {
        // A character the code page has comes back; any other became "?".
        FUZZ_CHECK(back[i] == unicode[i] || narrow[i] == '?');
        if (unicode[i].unicode() < 0x80)
            FUZZ_CHECK(narrow[i] == char(unicode[i].unicode()));
    }
    return 0;
}
