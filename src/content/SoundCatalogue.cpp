#include "content/SoundCatalogue.h"

#include "common/CodePage.h"
#include "content/RegularFile.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <limits>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Section and key names are compared case-folded. Folding never shortens a
// name by much, so a long one cannot be any of the few we look for and is
// not folded at all.
constexpr qsizetype kLongestNameFolded = 32;

std::optional<QString> foldedShortName(QStringView name)
{
    if (name.size() > kLongestNameFolded)
        return std::nullopt;
    return name.toString().toCaseFolded();
}

// The number of a section "sound1" .. "sound64" (written as QString::number
// writes it, so "sound01" is another section); 0 for any other section.
int soundNumber(QStringView sectionName)
{
    const auto folded = foldedShortName(sectionName);
    if (!folded || !folded->startsWith(u"sound"_s))
        return 0;
    const QStringView digits = QStringView(*folded).sliced(5);
    if (digits.isEmpty() || digits.size() > 2 || digits.front() == u'0')
        return 0;
    int number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number >= kFirstSoundNumber && number <= kLastSoundNumber ? number : 0;
}

QString cleanValue(QStringView raw)
{
    QStringView value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    if (value.size() > SoundCatalogueReader::kMaximumValueLength) {
        value = value.first(SoundCatalogueReader::kMaximumValueLength);
        // Never half a character: a surrogate cut off from its pair.
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value.toString();
}

} // namespace

void TSoundInfo::clear()
{
    Names.clear();
    Paths.clear();
    Numbers.clear();
    Selected.clear();
}

void TSoundInfo::append(const QString &name, const QString &path, int number)
{
    Names.append(name);
    Paths.append(path);
    Numbers.append(number);
    Selected.resize(Selected.size() + 1); // new bits are false
}

// The catalogue's decoded text, line by line: holds at most one line (up to
// kMaximumLineLength) and the 64 entries.
class SoundCatalogueReader::Sections
{
public:
    void feed(QStringView text)
    {
        qsizetype at = 0;
        while (at < text.size()) {
            qsizetype end = at;
            while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
                ++end;
            append(text.sliced(at, end - at));
            if (end == text.size())
                return;
            endLine();
            at = end + 1;
        }
    }

    void finish(TSoundInfo &info)
    {
        endLine();
        info.clear();
        for (int number = kFirstSoundNumber; number <= kLastSoundNumber; ++number) {
            const Entry &entry = m_entries[number];
            if (!entry.name.isEmpty())
                info.append(entry.name, entry.path, number);
        }
    }

private:
    struct Entry
    {
        bool seen = false; // the section has been met: a later one of its name counts for nothing
        bool hasName = false, hasPath = false;
        QString name, path;
    };

    void append(QStringView piece)
    {
        if (m_overlong)
            return;
        if (m_line.size() + piece.size() > kMaximumLineLength) {
            // Only the head stays: enough to tell a section header.
            m_line.append(piece.first(kMaximumLineLength - m_line.size()));
            m_overlong = true;
            return;
        }
        m_line.append(piece);
    }

    void endLine()
    {
        const QStringView line = trimBlanks(m_line);
        if (line.startsWith(u'[')) {
            qsizetype close = line.indexOf(u']');
            if (close < 0)
                close = line.size();
            const int number = soundNumber(trimBlanks(line.sliced(1, close - 1)));
            m_current = number != 0 && !m_entries[number].seen ? number : 0;
            if (m_current != 0)
                m_entries[m_current].seen = true;
        } else if (!m_overlong && m_current != 0) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals >= 0)
                keyValue(trimBlanks(line.first(equals)), line.sliced(equals + 1));
        }
        m_line.clear();
        m_overlong = false;
    }

    void keyValue(QStringView key, QStringView value)
    {
        const auto folded = foldedShortName(key);
        if (!folded)
            return;
        Entry &entry = m_entries[m_current];
        if (*folded == u"name"_s && !entry.hasName) {
            entry.hasName = true;
            entry.name = cleanValue(value);
        } else if (*folded == u"path"_s && !entry.hasPath) {
            entry.hasPath = true;
            entry.path = cleanValue(value);
        }
    }

    std::array<Entry, kLastSoundNumber + 1> m_entries; // by number; [0] unused
    int m_current = 0; // the sound section the lines belong to; 0: none
    QString m_line;
    bool m_overlong = false;
};

struct SoundCatalogueReader::State
{
    enum class Mode {
        Start,     // fewer bytes than a byte-order mark so far
        Utf8,      // by its mark
        Utf16,     // by its mark
        Undecided, // no mark: UTF-8 if valid to the end, else windows-1251
    };
    Mode mode = Mode::Start;
    QByteArray start;
    QStringDecoder utf16;
    // Unmarked UTF-8 is decoded in whole characters: the bytes of one cut by a piece's
    // end wait here for the next piece.
    QByteArray utf8Held;
    Sections unicode;
    // Without a mark both readings go on side by side until the end decides;
    // the UTF-8 one stops at the first byte that is not UTF-8.
    bool utf8Valid = true;
    Sections cp1251;
};

namespace {

// How much of `bytes` ends before a UTF-8 character that the end cuts off.
qsizetype wholeUtf8Length(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= qMin<qsizetype>(bytes.size(), 4); ++back) {
        const quint8 byte = quint8(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return back < length ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// A file marked as UTF-8 may still hold bytes that are not: each such byte
// becomes U+FFFD here, decided by the byte and the few after it only, so
// that the text does not depend on where the file was cut into pieces (Qt's
// own decoder makes other choices for a bad byte at a piece's start).
QByteArray withBadBytesReplaced(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return bytes.toByteArray();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const quint8 lead = quint8(bytes[at]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length > 0 && at + length <= bytes.size() && bytes.sliced(at, length).isValidUtf8()) {
            out.append(bytes.sliced(at, length));
            at += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return out;
}

} // namespace

SoundCatalogueReader::SoundCatalogueReader()
    : d(std::make_unique<State>())
{
}

SoundCatalogueReader::~SoundCatalogueReader() = default;

void SoundCatalogueReader::feed(QByteArrayView bytes)
{
    if (d->mode == State::Mode::Start) {
        d->start.append(bytes);
        if (d->start.size() >= 3)
            begin();
        return;
    }
    decode(bytes);
}

void SoundCatalogueReader::begin()
{
    using Mode = State::Mode;
    const QByteArray start = std::exchange(d->start, {});
    QByteArrayView rest(start);
    if (rest.startsWith("\xEF\xBB\xBF")) {
        rest = rest.sliced(3);
        d->mode = Mode::Utf8;
    } else if (rest.startsWith("\xFF\xFE") || rest.startsWith("\xFE\xFF")) {
        d->utf16 = QStringDecoder(rest.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        rest = rest.sliced(2);
        d->mode = Mode::Utf16;
    } else {
        d->mode = Mode::Undecided;
    }
    decode(rest);
}

void SoundCatalogueReader::decode(QByteArrayView bytes)
{
    using Mode = State::Mode;
    if (d->mode == Mode::Utf16) {
        const QString text = d->utf16.decode(bytes);
        d->unicode.feed(text);
        return;
    }
    if (d->mode == Mode::Undecided)
        d->cp1251.feed(fromCp1251(QByteArray::fromRawData(bytes.data(), bytes.size())));
    if (!d->utf8Valid)
        return;
    QByteArray whole = std::exchange(d->utf8Held, {});
    whole.append(bytes);
    const qsizetype length = wholeUtf8Length(whole);
    d->utf8Held = whole.sliced(length);
    whole.truncate(length);
    decodeUtf8(whole);
}

void SoundCatalogueReader::decodeUtf8(QByteArrayView bytes)
{
    if (d->mode == State::Mode::Undecided && !bytes.isValidUtf8()) {
        d->utf8Valid = false;
        d->unicode = {};
        return;
    }
    // A byte-order mark was looked for at the file's start only: one at the
    // start of a later piece is text like any other, as it would be in the
    // file read whole.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(withBadBytesReplaced(bytes));
    d->unicode.feed(text);
}

void SoundCatalogueReader::finish(TSoundInfo &info)
{
    using Mode = State::Mode;
    if (d->mode == Mode::Start) // a file of fewer than three bytes
        begin();
    // A file that ends inside a character is not UTF-8 unless it says so.
    if (d->utf8Valid && !d->utf8Held.isEmpty())
        decodeUtf8(std::exchange(d->utf8Held, {}));
    (d->mode == Mode::Undecided && !d->utf8Valid ? d->cp1251 : d->unicode).finish(info);
}

bool readSoundCatalogue(const QString &path, TSoundInfo &info)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    SoundCatalogueReader reader;
    QString error;
    // Like the profile reader it stands for: a file that cannot be read
    // yields nothing rather than an error.
    const FileRead read = readRegularFileChunks(
        path, std::numeric_limits<qint64>::max(), [&reader](QByteArrayView piece) { reader.feed(piece); }, error);
    if (read != FileRead::Read) {
        info.clear();
        return true;
    }
    reader.finish(info);
    return true;
}

} // namespace corvane
