#include "content/SoundCatalogue.h"

#include "common/CodePage.h"
#include "content/RegularFile.h"

#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// More than any catalogue of 64 sounds needs (their names and paths at full
// length take about 800 kB); the rest of a larger file is not read.
constexpr qint64 kCatalogueReadLimit = 2 * 1024 * 1024;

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

QString foldCase(QStringView name)
{
    return name.toString().toCaseFolded();
}

QString cleanValue(QStringView raw)
{
    QStringView value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    if (value.size() > ProfileFile::kMaximumValueLength) {
        value = value.first(ProfileFile::kMaximumValueLength);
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

ProfileFile::ProfileFile(const QString &text)
{
    // Keys of a repeated section go nowhere: the first section of a name wins.
    QHash<QString, QString> ignored;
    QHash<QString, QString> *current = nullptr;
    const QStringView all(text);
    qsizetype at = 0;
    while (at <= all.size()) {
        qsizetype end = at;
        while (end < all.size() && all[end] != u'\n' && all[end] != u'\r')
            ++end;
        const QStringView line = trimBlanks(all.sliced(at, end - at));
        at = end + 1;

        if (line.startsWith(u'[')) {
            qsizetype close = line.indexOf(u']');
            if (close < 0)
                close = line.size();
            const QString name = foldCase(trimBlanks(line.sliced(1, close - 1)));
            ignored.clear();
            current = m_sections.contains(name) ? &ignored : &m_sections[name];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals < 0)
            continue;
        const QString key = foldCase(trimBlanks(line.first(equals)));
        if (!current->contains(key))
            current->insert(key, cleanValue(line.sliced(equals + 1)));
    }
}

QString ProfileFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const auto found = m_sections.constFind(section.toCaseFolded());
    if (found == m_sections.cend())
        return defaultValue;
    return found->value(key.toCaseFolded(), defaultValue);
}

QString decodeProfileText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return decoder.decode(bytes.sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        return decoder.decode(bytes.sliced(2));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromCp1251(bytes);
}

bool readSoundCatalogue(const QString &path, TSoundInfo &info)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QByteArray bytes;
    QString error;
    // Like the profile reader it stands for: a file that cannot be read
    // yields nothing rather than an error.
    if (readRegularFile(path, kCatalogueReadLimit, bytes, error) != FileRead::Read)
        bytes.clear();
    const ProfileFile file(decodeProfileText(bytes));

    info.clear();
    for (int number = kFirstSoundNumber; number <= kLastSoundNumber; ++number) {
        const QString section = u"sound"_s + QString::number(number);
        const QString name = file.value(section, u"name"_s);
        const QString soundPath = file.value(section, u"path"_s);
        if (!name.isEmpty())
            info.append(name, soundPath, number);
    }
    return true;
}

} // namespace corvane
