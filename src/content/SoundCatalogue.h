#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// The sound catalogue of one loading run: four lists of equal length, entry i
// in element i of each, in ascending order of number.
struct TSoundInfo
{
    QStringList Names;  // shown in the list; the base name of the sound's WAV file
    QStringList Paths;  // kept with the entry; nothing else uses it
    QList<int> Numbers; // 1..64; its low byte goes to the detector
    QBitArray Selected; // ticked when the selection window closed

    TSoundInfo() = default;
    TSoundInfo(const TSoundInfo &) = delete;
    TSoundInfo &operator=(const TSoundInfo &) = delete;

    void clear();
    qsizetype size() const { return Names.size(); }
    void append(const QString &name, const QString &path, int number);
};

// The catalogue holds sections sound1 .. sound64.
inline constexpr int kFirstSoundNumber = 1;
inline constexpr int kLastSoundNumber = 64;

// An ini file read by the rules the catalogue has always been written for:
// section and key names without regard to case, the value after the first
// "=" with surrounding blanks and one pair of matching quotes removed, at
// most 2047 characters of it; of two sections or keys with the same name
// the first wins.
class ProfileFile
{
public:
    static constexpr qsizetype kMaximumValueLength = 2047;

    // The text of the file, in the encoding found by decodeProfileText.
    explicit ProfileFile(const QString &text);
    // `defaultValue` when the section or the key is not there.
    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;

private:
    // Section name (folded) -> key name (folded) -> value.
    QHash<QString, QHash<QString, QString>> m_sections;
};

// A file with a UTF-8 or UTF-16 byte-order mark, or whose bytes are valid
// UTF-8, is Unicode; anything else was written in windows-1251.
QString decodeProfileText(const QByteArray &bytes);

// Reads the catalogue at `path` into `info` (emptied first). False when no
// file exists there; `info` is then left alone. A file that exists but is not
// a regular file, or cannot be read, gives an empty catalogue.
bool readSoundCatalogue(const QString &path, TSoundInfo &info);

} // namespace corvane
