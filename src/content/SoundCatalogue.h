#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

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

// Reads a catalogue handed in pieces of any size, keeping only what the
// catalogue needs (the name and path of sections sound1 .. sound64), so that
// memory does not grow with the file.
//
// The ini rules the catalogue has always been written for: section and key
// names without regard to case, the value after the first "=" with
// surrounding blanks and one pair of matching quotes removed, at most 2047
// characters of it; of two sections or keys with the same name the first
// wins. A line longer than kMaximumLineLength is passed over; if it is a
// section header, the header still counts.
//
// A file with a UTF-8 or UTF-16 byte-order mark, or whose bytes are valid
// UTF-8 from its first byte to its last, is Unicode; anything else was written
// in windows-1251.
class SoundCatalogueReader
{
public:
    static constexpr qsizetype kMaximumValueLength = 2047;
    static constexpr qsizetype kMaximumLineLength = 64 * 1024;

    SoundCatalogueReader();
    ~SoundCatalogueReader();
    SoundCatalogueReader(const SoundCatalogueReader &) = delete;
    SoundCatalogueReader &operator=(const SoundCatalogueReader &) = delete;

    void feed(QByteArrayView bytes);
    // After the last piece: the catalogue into `info` (emptied first).
    void finish(TSoundInfo &info);

private:
    void begin();
    void decode(QByteArrayView bytes);
    void decodeUtf8(QByteArrayView bytes);

    class Sections;
    struct State;
    std::unique_ptr<State> d;
};

// Reads the catalogue at `path` into `info` (emptied first). False when no
// file exists there; `info` is then left alone. A file that exists but is not
// a regular file, or cannot be read, gives an empty catalogue.
bool readSoundCatalogue(const QString &path, TSoundInfo &info);

} // namespace corvane
