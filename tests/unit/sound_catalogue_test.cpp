// The sound catalogue: which sections and keys count, the value rules, the
// encodings a catalogue may be written in.
#include "TestUtil.h"

#include "common/CodePage.h"
#include "content/SoundCatalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

struct Entry
{
    int number;
    QString name;
    QString path;
};

QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

class Catalogue : public ::testing::Test
{
protected:
    QString write(const QByteArray &bytes)
    {
        return test::writeFile(dir.filePath(u"Sounds-%1.ini"_s.arg(++count)), bytes);
    }
    QTemporaryDir dir;
    int count = 0;
};

TEST_F(Catalogue, SectionsKeysAndValues)
{
    const QString longName(3000, u'ж');
    struct Case
    {
        const char *what;
        QByteArray file;
        QList<Entry> expected;
    };
    const Case cases[] = {
        {"gaps, in number order whatever the file's order",
         "[sound3]\nname=Third\n[sound1]\nname=First\npath=one\n[sound7]\nname=Seventh\n",
         {{1, u"First"_s, u"one"_s}, {3, u"Third"_s, {}}, {7, u"Seventh"_s, {}}}},
        {"sound64 is read, sound0 and sound65 are not",
         "[sound0]\nname=Zero\n[sound65]\nname=Sixty-five\n[sound64]\nname=Last\n",
         {{64, u"Last"_s, {}}}},
        {"a leading zero is another section", "[sound01]\nname=Padded\n[sound2]\nname=Two\n", {{2, u"Two"_s, {}}}},
        {"section and key names without regard to case", "[SOUND5]\nNAME=Upper\nPath=p\n[Sound6]\nnAmE=Mixed\n",
         {{5, u"Upper"_s, u"p"_s}, {6, u"Mixed"_s, {}}}},
        {"blanks and quotes",
         "[sound1]\nname =  \t Spaced \t\n[sound2]\nname=\"Quoted\"\n[sound3]\nname='Single'\n"
         "[sound4]\nname=\"Unbalanced'\n[sound5]\nname=\" inner \"\n[sound6]\nname=   \n[sound7]\nname=a=b\n"
         "  [sound8]  \n   name=Indented\n",
         {{1, u"Spaced"_s, {}},
          {2, u"Quoted"_s, {}},
          {3, u"Single"_s, {}},
          {4, u"\"Unbalanced'"_s, {}},
          {5, u" inner "_s, {}},
          {7, u"a=b"_s, {}},
          {8, u"Indented"_s, {}}}},
        {"name only, path only, empty name",
         "[sound1]\nname=NameOnly\n[sound2]\npath=PathOnly\n[sound3]\nname=\npath=x\n[sound4]\nname=After\n",
         {{1, u"NameOnly"_s, {}}, {4, u"After"_s, {}}}},
        {"the first of two sections or keys wins; equal names stay",
         "[sound1]\nname=First\nname=Second\n[sound1]\nname=Again\npath=ignored\n[sound2]\nname=First\n",
         {{1, u"First"_s, {}}, {2, u"First"_s, {}}}},
        {"other sections, keys and lines are ignored",
         "name=Orphan\n[general]\nname=General\n[sound1]\n; name=Comment\nnoise\nvolume=3\nname=Real\n",
         {{1, u"Real"_s, {}}}},
        {"CR LF and CR line ends", "[sound1]\r\nname=Windows\r\n[sound2]\rname=Mac\r", {{1, u"Windows"_s, {}}, {2, u"Mac"_s, {}}}},
        {"an empty file", "", {}},
        {"a huge file: half a million keys in one section, and a section after them",
         "[sound1]\nname=First\n" + QByteArray("k=v\n").repeated(2 * 1024 * 1024 / 4) + "[sound2]\nname=Past\n",
         {{1, u"First"_s, {}}, {2, u"Past"_s, {}}}},
        {"values are cut at 2047 characters", "[sound1]\nname=" + longName.toUtf8() + "\n",
         {{1, longName.left(2047), {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSoundInfo info;
        ASSERT_TRUE(readSoundCatalogue(write(c.file), info));
        ASSERT_EQ(info.Names.size(), c.expected.size());
        ASSERT_EQ(info.Paths.size(), c.expected.size());
        ASSERT_EQ(info.Numbers.size(), c.expected.size());
        ASSERT_EQ(info.Selected.size(), c.expected.size());
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(info.Numbers[i], c.expected[i].number) << i;
            EXPECT_EQ(info.Names[i], c.expected[i].name) << i;
            EXPECT_EQ(info.Paths[i], c.expected[i].path) << i;
            EXPECT_FALSE(info.Selected.testBit(i)) << i;
        }
    }
}

TEST_F(Catalogue, Encodings)
{
    const QString text = u"[sound1]\r\nname=Камера\r\npath=Звуки\\Камера.wav\r\n[sound2]\r\nname=Ёлка №1\r\n"_s;
    struct Case
    {
        const char *what;
        QByteArray file;
    };
    const Case cases[] = {
        {"UTF-8 without a mark", text.toUtf8()},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 little-endian with a mark", utf16(text, true)},
        {"UTF-16 big-endian with a mark", utf16(text, false)},
        {"windows-1251", toCp1251(text)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSoundInfo info;
        ASSERT_TRUE(readSoundCatalogue(write(c.file), info));
        EXPECT_EQ(info.Names, (QStringList{u"Камера"_s, u"Ёлка №1"_s}));
        EXPECT_EQ(info.Paths.value(0), u"Звуки\\Камера.wav"_s);
        // Handed over in pieces that cut the mark, characters and line ends.
        for (const qsizetype piece : {1, 2, 3, 5}) {
            SoundCatalogueReader reader;
            for (qsizetype at = 0; at < c.file.size(); at += piece)
                reader.feed(QByteArrayView(c.file).sliced(at, qMin(piece, c.file.size() - at)));
            TSoundInfo pieces;
            reader.finish(pieces);
            EXPECT_EQ(pieces.Names, info.Names) << piece;
            EXPECT_EQ(pieces.Paths, info.Paths) << piece;
        }
    }
    // Bytes that are not UTF-8 throughout are windows-1251, also when most
    // of the file would pass as UTF-8, or when it ends inside a character.
    const struct
    {
        QByteArray file;
        QString name;
    } decided[] = {
        {"[sound1]\nname=\xC0\xE1", u"Аб"_s},
        {"[sound1]\nname=\xD0\x9A\n; \xFF", u"Рљ"_s},
        {"[sound1]\nname=\xD0\x9A\n; \xD0", u"Рљ"_s},
        {"[sound1]\nname=\xD0\x9A\xD0", u"РљР"_s},
    };
    for (const auto &c : decided) {
        SCOPED_TRACE(c.file.toHex().toStdString());
        TSoundInfo info;
        ASSERT_TRUE(readSoundCatalogue(write(c.file), info));
        EXPECT_EQ(info.Names, QStringList{c.name});
    }
}

// Catalogues of megabytes: the encoding is decided on the whole file and
// every section counts, however far into the file it lies.
TEST_F(Catalogue, LargeFilesAreReadWhole)
{
    constexpr qsizetype kMiB = 1024 * 1024;
    // UTF-8 with a two-byte character across the 2 MiB mark.
    const QByteArray head = u"[sound1]\nname=Камера\n; "_s.toUtf8();
    QByteArray straddling = head + QByteArray("x").repeated(2 * kMiB - 1 - head.size()) + u"ж\n"_s.toUtf8();
    EXPECT_EQ(straddling.mid(2 * kMiB - 1, 2), u"ж"_s.toUtf8());
    straddling += u"[sound2]\nname=После отметки\n"_s.toUtf8();

    // UTF-8 for its first megabytes, but one byte that UTF-8 cannot hold
    // after them: the whole file is windows-1251.
    const QByteArray lateByte =
        u"[sound1]\nname=Камера\n"_s.toUtf8() + QByteArray("; \n").repeated(kMiB) + "; \xFF\n[sound2]\nname=x\n";

    // 180,000 tiny sections, a sound section every 2,800th: sound1 .. sound64,
    // then sound1 again, which does not count (the first section wins).
    QByteArray tiny;
    QList<QString> tinyNames;
    for (int i = 0; i < 180000; ++i) {
        if (i % 2800 == 0) {
            const int number = (i / 2800) % 64 + 1;
            tiny += "[sound" + QByteArray::number(number) + "]\nname=N" + QByteArray::number(i) + "\n";
            if (tinyNames.size() < 64)
                tinyNames.append(u"N"_s + QString::number(i));
        } else {
            tiny += "[tiny" + QByteArray::number(i) + "]\n";
        }
    }
    ASSERT_GT(tiny.size(), 2 * kMiB);
    QList<int> allNumbers;
    for (int number = 1; number <= 64; ++number)
        allNumbers.append(number);

    struct Case
    {
        const char *what;
        QByteArray file;
        QStringList names;
        QList<int> numbers;
    };
    const Case cases[] = {
        {"a character across the 2 MiB mark", straddling, {u"Камера"_s, u"После отметки"_s}, {1, 2}},
        {"a byte that is not UTF-8 after 2 MiB", lateByte, {fromCp1251(u"Камера"_s.toUtf8()), u"x"_s}, {1, 2}},
        {"180,000 tiny sections", tiny, tinyNames, allNumbers},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSoundInfo info;
        ASSERT_TRUE(readSoundCatalogue(write(c.file), info));
        EXPECT_EQ(info.Names, c.names);
        EXPECT_EQ(info.Numbers, c.numbers);
    }
}

// Lines too long for any catalogue entry are passed over, not held; a
// section header keeps its meaning whatever follows its "]".
TEST_F(Catalogue, OverlongLines)
{
    const QByteArray junk = QByteArray("j").repeated(1024 * 1024);
    struct Case
    {
        const char *what;
        QByteArray file;
        QList<Entry> expected;
    };
    const Case cases[] = {
        {"a megabyte without a line end, then sections", junk + "\n[sound1]\nname=One\n", {{1, u"One"_s, {}}}},
        {"an overlong value is passed over; the next key counts",
         "[sound1]\nname=" + junk + "\nname=Short\npath=" + junk + "\n", {{1, u"Short"_s, {}}}},
        {"an overlong header of a sound section", "[sound2]" + junk + "\nname=Two\n", {{2, u"Two"_s, {}}}},
        {"keys after an overlong header of another section go nowhere",
         "[sound3]\n[" + junk + "]\nname=Lost\n[sound4]\nname=Four\n", {{4, u"Four"_s, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSoundInfo info;
        ASSERT_TRUE(readSoundCatalogue(write(c.file), info));
        ASSERT_EQ(info.size(), c.expected.size());
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(info.Numbers[i], c.expected[i].number) << i;
            EXPECT_EQ(info.Names[i], c.expected[i].name) << i;
            EXPECT_EQ(info.Paths[i], c.expected[i].path) << i;
        }
    }
}

TEST_F(Catalogue, MissingFileChangesNothing)
{
    TSoundInfo info;
    info.append(u"Kept"_s, {}, 9);
    EXPECT_FALSE(readSoundCatalogue(dir.filePath(u"absent.ini"_s), info));
    EXPECT_FALSE(readSoundCatalogue(QString(), info));
    EXPECT_EQ(info.Names, QStringList{u"Kept"_s});

    // Something that exists but is not a readable file reads as an empty
    // catalogue, and never waits (a FIFO would, opened plainly).
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.ini"_s));
    EXPECT_TRUE(readSoundCatalogue(dir.filePath(u"folder.ini"_s), info));
    EXPECT_EQ(info.size(), 0);
    const QByteArray fifo = QFile::encodeName(dir.filePath(u"fifo.ini"_s));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    info.append(u"Kept"_s, {}, 9);
    EXPECT_TRUE(readSoundCatalogue(dir.filePath(u"fifo.ini"_s), info));
    EXPECT_EQ(info.size(), 0);
}

} // namespace

namespace {

// Catalogues written by other editors than ours (windows-1251 by the
// original platform, UTF-16 by iconv), so that our own encoder cannot hide a
// mistake of the decoder.
TEST(CatalogueFixtures, WrittenElsewhere)
{
    for (const char *fixture : {"cp1251.ini", "utf16.ini"}) {
        SCOPED_TRACE(fixture);
        TSoundInfo info;
        ASSERT_TRUE(readSoundCatalogue(QStringLiteral(CORVANE_FIXTURES_DIR "/sounds/") + QLatin1String(fixture), info));
        EXPECT_EQ(info.Names, (QStringList{u"Камера"_s, u"Пост ДПС"_s, u"Ёж №ё"_s}));
        EXPECT_EQ(info.Numbers, (QList<int>{2, 10, 11}));
        EXPECT_EQ(info.Paths, (QStringList{QString(), u"Звуки\\Пост ДПС.wav"_s, QString()}));
    }
}

} // namespace

// Found by fuzzing: the reading depended on where the file was cut into
// pieces. A byte-order mark's bytes at the start of a later piece were
// dropped from a name; bad bytes of a file marked as UTF-8 came out as more
// or fewer marks (and once ate a blank). Whatever the pieces, the reading is
// that of the whole file; each bad byte is one U+FFFD.
TEST(CatalogueReader, PiecesReadAsTheWholeFile)
{
    const struct
    {
        const char *name;
        QByteArray file;
        QStringList names;
    } rows[] = {
        {"a mark's bytes inside names",
         "[sound3]\nname=/un\xEF\xBB\xBF[scl ]\r\nname=x\n[sound4]\nname=\xEF\xBB\xBF\xD0\x96\n",
         {u"/un\uFEFF[scl ]"_s, u"\uFEFF\u0416"_s}},
        {"bad bytes in a marked file", "\xEF\xBB\xBF[sound10]\r\nname=\xCF\xEE\xF1\xF2 \xC4\xCF\xD1\r\n",
         {u"\uFFFD\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray &file = row.file;
        const auto read = [&file](qsizetype piece) {
            SoundCatalogueReader reader;
            for (qsizetype at = 0; at < file.size(); at += piece)
                reader.feed(QByteArrayView(file).sliced(at, qMin(piece, file.size() - at)));
            TSoundInfo info;
            reader.finish(info);
            return info.Names;
        };
        for (qsizetype piece = 1; piece <= file.size(); ++piece) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(read(piece), row.names);
        }
    }
}
