#pragma once

// corvane-detector-sim --replay TRACE: the detector's side of a trace played
// on a pseudo-terminal. The program must send what it sent in the trace, in
// the same order; the detector answers with what the trace has it say, after
// the same delays (counted from the program's frame before), and the port
// goes away and comes back where the trace shows it gone and back. The first
// frame that differs from the trace (or one that does not come) is where the
// program took another path: that is reported, and the replay then falls
// silent.

#include "FrameAssembler.h"
#include "Journal.h"
#include "PtyLink.h"
#include "ReplayScript.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace corvane::sim {

class Replay : public QObject
{
    Q_OBJECT
public:
    // Exit status: 0 once the whole trace was played alike, 3 when the
    // program went another way or the trace was not played to its end.
    static constexpr int kDiverged = 3;

    Replay(ReplayScript script, QString link, QObject *parent = nullptr);
    ~Replay() override;

    // Opens the journal and plugs in (unless the trace begins without the port).
    bool start(const QString &journal, QString *error);
    void stop();
    int exitCode() const { return m_done && !m_diverged ? 0 : kDiverged; }

    // What one step waits for, for a person.
    static QString describeStep(const ReplayStep &step);

private:
    void advance();
    void perform(const ReplayStep &step);
    void readMaster();
    bool onFrame(const std::uint8_t *frame);
    bool expectFrame(const ReplayStep &step, const QByteArray &frame);
    bool expectData(const ReplayStep &step, const QByteArray &frame);
    void anchor(qint64 traceAt);
    qint64 dueInUs(const ReplayStep &step) const;
    void diverge(const ReplayStep *step, const QString &what);
    void plug(bool in);
    void say(const QString &line);

    ReplayScript m_script;
    PtyLink m_port;
    Journal m_journal;
    FrameAssembler m_assembler;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_readBuffer;
    qsizetype m_next = 0;

    // The program's last frame as the trace has it, and when it came here.
    qint64 m_anchorTrace = 0;
    QElapsedTimer m_sinceAnchor;
    QTimer m_stepTimer;  // the next step the detector does by itself
    QTimer m_waitTimer;  // how long the program may take to send what the trace has it send

    // The data frames of the image under way.
    qint64 m_dataFrames = 0;
    QCryptographicHash m_content{QCryptographicHash::Sha256};
    QByteArray m_lastData;

    bool m_stalled = false;
    bool m_diverged = false;
    bool m_done = false;
    bool m_stopped = false;
};

} // namespace corvane::sim
