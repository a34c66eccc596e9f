#pragma once

// A trace of the program (corvane-cli --trace, the window's trace) read as
// the detector's part to play: what the program must send, in order, and
// what the detector said and did between, each at its time in the trace.
// Read with code of the simulator's own: a fault in the program's trace
// writer is not mirrored here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::sim {

struct ReplayStep
{
    enum class Kind {
        Expect,     // the program sends this frame
        ExpectData, // the program sends the data frames of an image
        Say,        // the detector sends these bytes
        Unplug,     // the port goes away
        PlugIn,     // the port comes back
        Stall,      // the detector stops reading (until unplugged)
    };
    Kind kind = Kind::Expect;
    int line = 0;  // in the trace, from 1
    qint64 at = 0; // microseconds in the trace
    QByteArray bytes; // Expect: the whole frame; Say: what is sent

    // ExpectData
    char dataKind = 0;
    int byte1 = 0;
    qint64 frames = 0;
    qint64 length = 0;  // content bytes, the last frame's tail as the closing packet gave it
    QByteArray sha256;  // raw
    QByteArray first;   // the first and last frames, whole
    QByteArray last;
    qint64 endsAt = 0;  // when its last frame went out
};

struct ReplayScript
{
    QString port; // the port whose exchanges are played
    QStringList otherPorts; // opened in the trace too, not played
    bool pluggedAtStart = true;
    QList<ReplayStep> steps;
};

// The trace's version this simulator reads.
inline constexpr int kTraceVersion = 1;

// `port`: the port to play; empty: the first the trace opens. Nothing, with
// the reason in *error, for a file that is no trace of this version, or one
// that never opens that port. A last line cut short (the program ended in
// the middle of it) is passed over.
std::optional<ReplayScript> parseReplayScript(const QByteArray &trace, const QString &port, QString *error);
std::optional<ReplayScript> loadReplayScript(const QString &path, const QString &port, QString *error);

// A frame or what the detector says, for a person: "info request",
// "data frame G 00 #12", "closing frame G, length 1500", or the bytes in hex.
QString describeFrame(const QByteArray &frame);

} // namespace corvane::sim
