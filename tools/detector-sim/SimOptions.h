#pragma once

// The simulator's command line.

#include "SimProtocol.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace corvane::sim {

enum class AnswerMode { Full, Short, None, Junk };

// What plays on the port: the detector, or another board on its USB ID.
enum class BoardMode { Detector, Echo, Chatty, Junk24, Zero24 };

struct SimOptions {
    QString link;        // where the pty's slave path is published
    QString journal;     // empty: no journal
    QString stateDir;    // empty: images are not kept
    Identity identity;
    AnswerMode answer = AnswerMode::Full;
    std::int64_t unplugAfterPackets = 0;  // 0: never
    std::int64_t stallAfterPackets = 0;   // 0: never
    std::int64_t rate = 0;                // bytes per second; 0: unlimited

    // After an image: a restart, or none of its versions taken.
    std::int64_t restartAfterFirmwareMs = 0;  // 0: stays plugged in
    bool keepVersion = false;
    // Another board in the detector's place, and a detector slow to start.
    BoardMode board = BoardMode::Detector;
    std::int64_t answerAfterMs = 0;       // silent to info this long after each plug-in

    // Manners of a real device: whole USB packets, a status byte after the
    // answer, busy while it commits an image, silent while it flashes new
    // firmware before it restarts, a first answer that comes late.
    bool packetAnswer = false;
    bool statusByte = false;
    std::int64_t busyAfterImageMs = 0;    // silent to info this long after each closing packet
    std::int64_t flashSilentlyMs = 0;     // after firmware: silent this long while plugged in, then restarts
    bool lateFirstAnswer = false;         // the first answer after a plug-in comes with the next request's
    // The detector's side of a program's trace, played instead (see Replay.h).
    QString replay;
    QString replayPort; // the trace's port to play; empty: the first it opens
};

struct ParsedCommandLine {
    enum class Outcome { Run, Help, Error } outcome = Outcome::Error;
    SimOptions options;
    QString error;  // for Outcome::Error
};

// arguments[0] is the program name.
ParsedCommandLine parseCommandLine(const QStringList &arguments);
QString helpText();

} // namespace corvane::sim
