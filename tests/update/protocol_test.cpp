/*
 * Checks the text and byte functions of the update exchange without a network or a port. Request
 * lines are built from a fixed identity and then turned into form bodies; server answers are split
 * into items, trimmed and searched for the error word; Base64 and the content codings are run on
 * good and damaged input. Most tests are tables whose loop names the row with SCOPED_TRACE, so a
 * failure points at its row. The tests share no state, and their order does not matter.
 */
#include "common/CodePage.h"
#include "device/DeviceIdentity.h"
#include "update/Base64.h"
#include "update/ContentDecoding.h"
#include "update/UpdateProtocol.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

// The fields are set by position: model code, serial, database version, firmware version, board.
// The golden lines below show where each one lands, for instance "3" after plata= and "1522024"
// after base=.
DeviceIdentity sampleIdentity()
{
    return DeviceIdentity{7, "A1B2", "1522024", "01.05", "3"};
}

// windowBits chooses the wrapper as zlib defines it: 16 + MAX_WBITS writes gzip, MAX_WBITS writes
// zlib, and a negative value writes a bare deflate stream.
QByteArray compress(const QByteArray &data, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for this stream, so the single deflate call with Z_FINISH
    // below has room to end the stream without a loop.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))) + 32, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // Cuts the buffer down to the bytes really written; the uninitialized tail would otherwise
    // follow the stream as junk.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

} // namespace

// The whole line is one form field: its first = stays, and the later = and ; are escaped as %3D
// and %3B. Bytes go from Windows-1251 through Unicode to UTF-8 before escaping, so the byte 0xCF
// (П, U+041F) becomes %D0%9F. The byte 0x98, which has no letter in that code page, passes as
// U+0098 and gives %C2%98.
TEST(FormBody, GoldenBodies)
{
    struct Row
    {
        const char *name;
        QByteArray line;
        QByteArray body;
    } rows[] = {
        {"account request", "v=5", "v=5"},
        {"database check", databaseCheckLine(sampleIdentity(), "log", "pw"),
         "model=7%3Bversion%3D01.05%3Bbase%3D1522024%3Bserial%3DA1B2%3Bi%3Dlog%3Bp%3Dpw%3Bv%3D0"},
        {"Cyrillic capital Pe", toCp1251(u"a=П"_s), "a=%D0%9F"},
        {"feedback with ; and =", feedbackLine("l", "p", "form_tex=a;b=c"),
         "i=l%3Bp%3Dp%3Bv%3D4%3Bform_tex%3Da%3Bb%3Dc"},
        {"kept characters, space, others", "k=Az09*-._ ~+/%", "k=Az09*-._+%7E%2B%2F%25"},
        {"reset", accountResetLine("", ""), "i=%3Bp%3D%3Bv%3D6"},
        {"byte 0x98 as U+0098", QByteArray("k=\x98", 3), "k=%C2%98"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formBody(row.line), row.body);
    }
}

// The two checks both end in v=0 and differ only by the plata pair; the downloads leave plata out
// and are told apart by v=1 and v=2. The order of the pairs is part of the format, so the lines
// are compared whole.
TEST(RequestLines, FormatsOfTheCatalogue)
{
    const DeviceIdentity id = sampleIdentity();
    EXPECT_EQ(accountRequestLine(), "v=5");
    EXPECT_EQ(accountResetLine("L", "P"), "i=L;p=P;v=6");
    EXPECT_EQ(databaseCheckLine(id, "L", "P"), "model=7;version=01.05;base=1522024;serial=A1B2;i=L;p=P;v=0");
    EXPECT_EQ(firmwareCheckLine(id, "L", "P"),
              "model=7;version=01.05;base=1522024;serial=A1B2;plata=3;i=L;p=P;v=0");
    EXPECT_EQ(databaseDownloadLine(id, "L", "P"), "model=7;version=01.05;base=1522024;serial=A1B2;i=L;p=P;v=1");
    EXPECT_EQ(firmwareDownloadLine(id, "L", "P"), "model=7;version=01.05;base=1522024;serial=A1B2;i=L;p=P;v=2");
    EXPECT_EQ(feedbackLine("L", "P", "x"), "i=L;p=P;v=4;x");
    DeviceIdentity negative = id;
    negative.ModelCode = -3;
    EXPECT_TRUE(databaseCheckLine(negative, "", "").startsWith("model=-3;"));
}

// A run of blanks next to a ; counts with it as one separator, so "abc ;" gives two items and not
// three. Blanks at the ends make no items, while a ; at an end leaves an empty one. Inside quotes
// both separators are plain text and a doubled quote stands for one. Items come back as
// Windows-1251 bytes.
TEST(SplitAnswer, Items)
{
    const QString pe = u"П"_s;
    struct Row
    {
        const char *name;
        QString answer;
        QList<QByteArray> items;
    } rows[] = {
        {"two items", u"abc;def"_s, {"abc", "def"}},
        {"blanks and a line break", u" abc def \r\n"_s, {"abc", "def"}},
        {"blanks separate like ;", u"abc def;ghi"_s, {"abc", "def", "ghi"}},
        {"trailing ;", u"abc;"_s, {"abc", ""}},
        {"trailing ; after a blank", u"abc ;"_s, {"abc", ""}},
        {"leading ;", u";abc"_s, {"", "abc"}},
        {"quoted with blanks and doubled quotes", u"\" a;b \"\"c\"\" \";x"_s, {" a;b \"c\" ", "x"}},
        {"quote open to the end", u"\"abc def"_s, {"abc def"}},
        {"empty quoted item", u"\"\";x"_s, {"", "x"}},
        {"text after a closing quote starts an item", u"\"ab\"cd;ef"_s, {"ab", "cd", "ef"}},
        {"Cyrillic at the ends", pe + u"ab;cd"_s + pe, {toCp1251(pe + u"ab"_s), toCp1251(u"cd"_s + pe)}},
        {"empty answer", QString(), {}},
        {"only blanks", u" \t\r\n"_s, {}},
        {"tabs", u"a\tb"_s, {"a", "b"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SplitAnswer(row.answer), row.items);
    }
}

TEST(TrimControl, ComparesUnsignedBytes)
{
    EXPECT_EQ(trimControl(" \t\x01x y\r\n"), "x y");
    // Windows-1251 letters (bytes of 128 and above) are not blanks.
    EXPECT_EQ(trimControl("\xcf\xd0 "), "\xcf\xd0");
    // The length is given because the literal alone would end at its first zero byte, before the
    // letter.
    EXPECT_EQ(trimControl(QByteArray("\0a\0", 3)), "a");
    EXPECT_TRUE(containsErrorWord("No ErRoR here"));
    EXPECT_FALSE(containsErrorWord("err or"));
}

// The rows cover each padding length and bytes of 128 and above, which a signed char would turn
// into negative table indexes.
TEST(Base64, EncodeDecode)
{
    struct Row
    {
        QByteArray text;
        QByteArray encoded;
    } rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"},
        {"\xcf\xf0\xe8\xe2\xe5\xf2", "z/Do4uXy"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(EncodeBase64(row.text), row.encoded);
        EXPECT_EQ(DecodeBase64(row.encoded), row.text);
    }
}

// Decoded zero bytes are dropped wherever they stand: "YQBi" is a, 0, b and gives "ab". Characters
// outside the alphabet count as 0, so the "!!!!" after "Zm9v" decodes to three zero bytes, and
// "foo" is left.
TEST(Base64, TextRules)
{
    struct Row
    {
        const char *name;
        QByteArray encoded;
        QByteArray decoded;
    } rows[] = {
        {"zero bytes dropped", "AAAA", ""},
        {"unpadded", "Zm8", "fo"},
        {"unpadded two", "Zg", "f"},
        {"zero inside dropped", "YQBi", "ab"},
        {"outside the alphabet counts as 0", "Zm9v!!!!", "foo"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeBase64(row.encoded), row.decoded);
    }
    // The encoder stops at a zero byte: a text never holds one.
    EXPECT_EQ(EncodeBase64(QByteArray("ab\0cd", 5)), "YWI=");
}

TEST(ContentDecoding, CodingsAndDamage)
{
    // The shift by 5 changes the pattern along the image, so it is not one 256-byte block
    // repeated, and a lost or doubled stretch shows in the comparison.
    QByteArray image(200000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7) ^ (i >> 5));
    const QByteArray gz = compress(image, 16 + MAX_WBITS);
    const QByteArray zl = compress(image, MAX_WBITS);
    const QByteArray raw = compress(image, -MAX_WBITS);
    // Members back to back, as RFC 1952 allows (a server that compresses as it goes).
    const QByteArray members = compress(image.left(70000), 16 + MAX_WBITS)
        + compress(image.mid(70000, 1000), 16 + MAX_WBITS) + compress(image.mid(71000), 16 + MAX_WBITS);
    // The cuts differ in depth. Five bytes off the zlib stream take its four-byte checksum and one
    // byte of data; four bytes off the last gzip member take only its length field, so the data is
    // complete and must still be refused. "deflate" has to accept both the zlib wrapper and the
    // bare stream.
    struct Row
    {
        const char *name;
        QByteArray coding;
        QByteArray body;
        bool ok;
    } rows[] = {
        {"none", "", image, true},
        {"identity", "identity", image, true},
        {"gzip", "gzip", gz, true},
        {"x-gzip", "X-GZIP", gz, true},
        {"deflate zlib", "deflate", zl, true},
        {"deflate raw", "deflate", raw, true},
        {"gzip cut", "gzip", gz.left(gz.size() / 2), false},
        {"deflate cut", "deflate", zl.left(zl.size() - 5), false},
        {"gzip of three members", "gzip", members, true},
        {"gzip junk", "gzip", QByteArray(100, 'x'), false},
        {"gzip with junk after its end", "gzip", gz + "junk", false},
        {"gzip with a zero byte after its end", "gzip", gz + QByteArray(1, '\0'), false},
        {"gzip members, the last one cut", "gzip", members.left(members.size() - 4), false},
        {"unknown coding", "br", image, false},
        {"compress", "compress", image, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray out;
        QString error;
        EXPECT_EQ(decodeContent(row.coding, row.body, 1 << 20, out, error), row.ok) << error.toStdString();
        if (row.ok)
            EXPECT_EQ(out, image);
        else
            EXPECT_FALSE(error.isEmpty());
    }
    // The cap holds for the decoded size too (a small bomb).
    QByteArray out;
    QString error;
    EXPECT_FALSE(decodeContent("gzip", compress(QByteArray(5000000, 'a'), 16 + MAX_WBITS), 1 << 20, out, error));

    // A cap of exactly the decoded size takes it, as it takes the same bytes
    // sent plain; one byte less is over the cap.
    for (const Row &row : rows) {
        // Plain bodies are left out here, since this loop is about the size after decompression.
        if (!row.ok || row.coding.isEmpty() || row.coding == "identity")
            continue;
        SCOPED_TRACE(row.name);
        // Starts as true so that the success below has to clear it; the call with one byte less
        // must set it again and leave no partial output behind.
        bool overCap = true;
        EXPECT_TRUE(decodeContent(row.coding, row.body, image.size(), out, error, &overCap)) << error.toStdString();
        EXPECT_FALSE(overCap);
        EXPECT_EQ(out, image);
        EXPECT_FALSE(decodeContent(row.coding, row.body, image.size() - 1, out, error, &overCap));
        EXPECT_TRUE(overCap);
        EXPECT_TRUE(out.isEmpty());
    }
}
