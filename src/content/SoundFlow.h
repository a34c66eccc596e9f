#pragma once

#include "content/SoundCatalogue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvane {

class DeviceLink;
class Frontend;

// Packet numbers wrap past 65,535 packets of 60 bytes: a longer sound could
// not be told apart from its own beginning.
inline constexpr qint64 kMaximumSoundFileSize = 65535 * 60;
inline constexpr int kWavHeaderSize = 44;

// The first failed check of the WAV header at its fixed places (length,
// RIFF, WAVE, one channel, 8 bits, 8000 Hz, in that order), with the text
// the program shows for it; nothing when the header passes.
std::optional<QString> wavHeaderProblem(const QByteArray &file);
// The same check, showing the failure's box.
bool CheckWavHeader(Frontend &frontend, const QByteArray &file);

// Where the WAV file of a catalogue name is: <soundsDir>/<name>.wav when
// there is such an entry, else the one entry of the folder whose name differs
// from it only in letter case (extension included); with none, or with two or
// more such entries, <soundsDir>/<name>.wav, which is then not there. Callers
// still check that the path is a file. A name is a file's base name only; one
// that holds "/" or "\" (an absolute or relative path) or a zero character
// has no file (an empty path), so nothing outside the sounds folder is ever
// read.
QString soundFilePath(const QString &soundsDir, const QString &name);
// What the missing-file box calls the sound's file.
QString soundFileName(const QString &name);

enum class SoundSendOutcome {
    Loaded,     // the data and the closing packet went out
    Failed,     // reported by box and/or status
    Unreadable, // shown by the default error report; the run ends
    Cancelled,  // stopped before its first byte: nothing written; the run ends
    DetectorChanged, // not the detector the run began with: nothing written, shown; the run ends
};

// Opens and sets up the port, reads the file whole (a regular file, within
// kMaximumSoundFileSize), checks its header and streams it under kind S with
// `number` as byte 1 of every data packet.
SoundSendOutcome SendSoundFile(DeviceLink &link, const QString &path, std::uint8_t number);

// How a run learns which sounds to load: the window's selection window, or
// the terminal's arguments.
class SoundSelection
{
public:
    virtual ~SoundSelection() = default;
    // Fills `info` from the catalogue at `path`; false when there is none.
    virtual bool LoadSoundList(const QString &path, TSoundInfo &info) = 0;
    // Sets info.Selected for the sounds the user wants.
    virtual void selectSounds(TSoundInfo &info) = 0;
};

// The two places a run looks in, both fixed when the run starts.
struct SoundPlaces
{
    QString catalogue; // Sounds.ini beside the program
    QString soundsDir; // Sounds under the working folder
};
SoundPlaces defaultSoundPlaces();
// The terminal's folder of WAV files, where none was named: Sounds under the
// working folder when there is one, else the Sounds folder beside the
// catalogue (the package keeps both in the program's folder, and a terminal
// is opened anywhere). The window keeps to its working folder, which its
// menu entry and bus service set.
QString soundsFolderFor(const QString &catalogue);

enum class SoundRunOutcome {
    AllLoaded,
    NoCatalogue,
    NothingSelected,
    NotAllLoaded,
    Unreadable, // a file that could not be read ended the run
    Cancelled,  // stopped between two sounds (or in the selection)
    DetectorChanged, // another device took the detector's place: the rest was not written
    NotConfirmed, // sounds went out, but the detector did not answer as itself afterwards
};

// "Загрузить звук" after the busy check: catalogue, selection, then each
// selected sound in catalogue order. After the last sound that went out the
// detector is asked, as after an image, until it answers as itself (see
// DeviceLink::confirmWrite); a run stopped before asks nothing. No other
// identification follows.
SoundRunOutcome loadSounds(DeviceLink &link, SoundSelection &selection, const SoundPlaces &places);

} // namespace corvane
