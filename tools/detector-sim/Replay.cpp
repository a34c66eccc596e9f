/*
 * Plays the detector's side of a recorded trace on a pseudo-terminal and checks that the program's
 * side matches it. advance() performs steps that are due and arms a timer for the next one, or
 * stops at an expectation, which readMaster(), the frame assembler and onFrame() then meet with
 * what the program wrote. Each met expectation moves the time anchor and calls advance() again, so
 * both the timers and the port drive m_next through the script. The first mismatch or missing
 * frame ends the replay through diverge(), after which input is only drained. stop() closes the
 * port.
 */
#include "Replay.h"

#include "device/DeviceProtocol.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace corvane::sim {

namespace {

// How much longer than in the trace the program may take to send what the
// trace has it send next: a loaded machine, a slower disk, the replay's own
// delays. Past this it is not coming.
constexpr int kSlackMs = 10000;
// A step due within this is done at once.
constexpr qint64 kDueNowUs = 1000;
constexpr qsizetype kReplayReadChunk = 64 * 1024;

bool isExpectation(const ReplayStep &step)
{
    return step.kind == ReplayStep::Kind::Expect || step.kind == ReplayStep::Kind::ExpectData;
}

bool isDataFrame(const QByteArray &frame)
{
    const auto kind = static_cast<std::uint8_t>(frame[0]);
    const bool transfer = kind == proto::kKindSound || kind == proto::kKindDatabase || kind == proto::kKindFirmware;
    const bool closing = static_cast<std::uint8_t>(frame[1]) == proto::kClosingMarker
                         && static_cast<std::uint8_t>(frame[2]) == proto::kClosingMarker
                         && static_cast<std::uint8_t>(frame[3]) == proto::kClosingMarker;
    return transfer && !closing;
}

QString secondsText(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 6);
}

} // namespace

QString Replay::describeStep(const ReplayStep &step)
{
    switch (step.kind) {
    case ReplayStep::Kind::Expect:
        return describeFrame(step.bytes);
    case ReplayStep::Kind::ExpectData:
        return QStringLiteral("%1 data frames %2 %3 (%4 bytes)")
            .arg(step.frames)
            .arg(QLatin1Char(step.dataKind))
            .arg(step.byte1, 2, 16, QLatin1Char('0'))
            .arg(step.length);
    case ReplayStep::Kind::Say:
        return QStringLiteral("the detector's %1 bytes %2").arg(step.bytes.size()).arg(QString::fromLatin1(step.bytes.toHex()));
    case ReplayStep::Kind::Unplug:
        return QStringLiteral("the port going away");
    case ReplayStep::Kind::PlugIn:
        return QStringLiteral("the port coming back");
    case ReplayStep::Kind::Stall:
        return QStringLiteral("the detector no longer reading");
    }
    return {};
}

Replay::Replay(ReplayScript script, QString link, QObject *parent)
    : QObject(parent)
    , m_script(std::move(script))
    , m_port(std::move(link))
    , m_readBuffer(kReplayReadChunk, Qt::Uninitialized)
{
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, &Replay::advance);
    m_waitTimer.setSingleShot(true);
    // advance() stops this timer whenever it moves on, so when it fires m_next still names the
    // step that was waited for.
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        if (m_next < m_script.steps.size())
            diverge(&m_script.steps.at(m_next), QStringLiteral("nothing came"));
    });
}

Replay::~Replay()
{
    stop();
}

bool Replay::start(const QString &journal, QString *error)
{
    if (!m_journal.open(journal, error))
        return false;
    m_journal.write(JsonLine()
                        .add("replay", QStringLiteral("start"))
                        .add("port", m_script.port)
                        .add("steps", std::int64_t(m_script.steps.size()))
                        .text());
    // Plugging in here hands a failure to the caller, where plug() would only print it. The
    // plug(true) that follows finds the port open and adds the notifier and the journal line.
    if (m_script.pluggedAtStart && !m_port.plugIn(error))
        return false;
    if (m_port.pluggedIn())
        plug(true);
    m_sinceAnchor.start();
    // DetectorSimProcess::start() looks for "ready on /dev/pts/" in the output, so the wording is
    // part of an interface.
    say(QStringLiteral("%1 on %2 at %3, replaying %4 steps of %5%6")
            .arg(m_port.pluggedIn() ? QStringLiteral("ready") : QStringLiteral("ready (unplugged, as the trace begins)"),
                 m_port.pluggedIn() ? m_port.tty() : QStringLiteral("no pty"), m_port.link())
            .arg(m_script.steps.size())
            .arg(m_script.port)
            .arg(m_script.otherPorts.isEmpty()
                     ? QString()
                     : QStringLiteral(" (the trace also talks to %1: not played)").arg(m_script.otherPorts.join(QStringLiteral(", ")))));
    advance();
    return true;
}

void Replay::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_stepTimer.stop();
    m_waitTimer.stop();
    if (!m_done && !m_diverged && m_next < m_script.steps.size()) {
        const ReplayStep &step = m_script.steps.at(m_next);
        m_journal.write(JsonLine()
                            .add("replay", QStringLiteral("incomplete"))
                            .add("line", std::int64_t(step.line))
                            .add("next", describeStep(step))
                            .text());
        say(QStringLiteral("replay stopped before the end of the trace: next was %1 (trace line %2)")
                .arg(describeStep(step))
                .arg(step.line));
    }
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    m_port.unplug();
    m_journal.write(eventLine("exit"));
}

// Microseconds until the step is due, negative when it is late. A step at 5000000 with the anchor
// at 3000000 and 1.5 s elapsed since gives 500000.
qint64 Replay::dueInUs(const ReplayStep &step) const
{
    return step.at - m_anchorTrace - m_sinceAnchor.nsecsElapsed() / 1000;
}

// Ties a moment in the trace to now. Later steps keep their recorded distance from it, however
// late the program reached it.
void Replay::anchor(qint64 traceAt)
{
    m_anchorTrace = traceAt;
    m_sinceAnchor.start();
}

void Replay::advance()
{
    m_stepTimer.stop();
    m_waitTimer.stop();
    while (!m_diverged && !m_stopped && m_next < m_script.steps.size()) {
        const ReplayStep &step = m_script.steps.at(m_next);
        const qint64 due = dueInUs(step);
        // A trace's times may be anything: a wait is at most a day.
        constexpr qint64 kLongestWaitMs = 86400000;
        if (isExpectation(step)) {
            // A step due in 2500000 us waits 2500 + 10000 ms; an overdue one still gets the full
            // 10000.
            m_waitTimer.start(int(qBound<qint64>(0, due / 1000, kLongestWaitMs)) + kSlackMs);
            return;
        }
        if (due > kDueNowUs) {
            // Rounds up so the timer is not set short: 1500 us becomes 2 ms. A wait cut to a day
            // is armed again, since advance() recomputes what is left.
            m_stepTimer.start(int(qMin<qint64>((due + 999) / 1000, kLongestWaitMs)));
            return;
        }
        ++m_next;
        perform(step);
    }
    if (m_diverged || m_stopped || m_done || m_next < m_script.steps.size())
        return;
    m_done = true;
    m_journal.write(JsonLine().add("replay", QStringLiteral("done")).text());
    say(QStringLiteral("replay complete: the program took the trace's path"));
}

void Replay::perform(const ReplayStep &step)
{
    switch (step.kind) {
    case ReplayStep::Kind::Say: {
        // A reply due while the port is away is lost, and the replay goes on.
        if (!m_port.pluggedIn())
            break;
        qsizetype written = 0;
        while (written < step.bytes.size()) {
            // The master is non-blocking, so a full terminal buffer fails at once instead of
            // hanging the event loop; the rest of the reply is then dropped.
            const ssize_t n =
                ::write(m_port.master(), step.bytes.constData() + written, std::size_t(step.bytes.size() - written));
            if (n > 0)
                written += n;
            else if (!(n < 0 && errno == EINTR))
                break; // the program stopped reading and its side is full
        }
        break;
    }
    case ReplayStep::Kind::Unplug:
        plug(false);
        break;
    case ReplayStep::Kind::PlugIn:
        plug(true);
        break;
    case ReplayStep::Kind::Stall:
        // The port stays open but unread, so the program's writes are accepted only until the
        // buffer is full. plug() clears the flag.
        m_stalled = true;
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_journal.write(eventLine("stalled"));
        break;
    case ReplayStep::Kind::Expect:
    case ReplayStep::Kind::ExpectData:
        break;
    }
}

void Replay::plug(bool in)
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // may be running inside its own signal
        m_notifier = nullptr;
    }
    // A partial frame belongs to the old connection; kept, it would shift the frames of the next
    // one.
    m_assembler.reset();
    m_stalled = false;
    if (!in) {
        if (!m_port.pluggedIn())
            return;
        m_port.unplug();
        m_journal.write(eventLine("unplugged", "reason", QStringLiteral("replay")));
        say(QStringLiteral("unplugged (replay)"));
        return;
    }
    QString error;
    if (!m_port.plugIn(&error)) {
        say(error);
        return;
    }
    m_notifier = new QSocketNotifier(m_port.master(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Replay::readMaster);
    m_journal.write(eventLine("plugged", "tty", m_port.tty()));
}

void Replay::readMaster()
{
    // Both conditions are checked again after each read because handling a frame can run later
    // steps that unplug or stall the port.
    while (m_port.pluggedIn() && !m_stalled) {
        const ssize_t n = ::read(m_port.master(), m_readBuffer.data(), std::size_t(m_readBuffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        m_assembler.feed(m_readBuffer.constData(), n, [this](const std::uint8_t *frame) { return onFrame(frame); });
    }
}

bool Replay::onFrame(const std::uint8_t *raw)
{
    // After a divergence everything is read and dropped: a program left
    // writing must not stall on a full port as well.
    if (m_diverged)
        return true;
    // The copy matters: raw points into a buffer that later reads overwrite, while expectData()
    // holds a frame until the next arrives.
    const QByteArray frame(reinterpret_cast<const char *>(raw), proto::kFrameSize);
    // What the detector should have said before this frame came, it says
    // now: the replay is late, not the program early.
    while (m_next < m_script.steps.size() && m_script.steps.at(m_next).kind == ReplayStep::Kind::Say)
        perform(m_script.steps.at(m_next++));
    if (m_next >= m_script.steps.size()) {
        diverge(nullptr, QStringLiteral("the program sent %1 after the end of the trace").arg(describeFrame(frame)));
        return true;
    }
    const ReplayStep &step = m_script.steps.at(m_next);
    if (!isExpectation(step)) {
        diverge(&step, QStringLiteral("the program sent %1 first").arg(describeFrame(frame)));
        return true;
    }
    // Returning false makes the assembler drop the remaining bytes of this read. A divergence
    // counts as going on, since later frames are then discarded above.
    const bool going = step.kind == ReplayStep::Kind::Expect ? expectFrame(step, frame) : expectData(step, frame);
    // A port that went away takes the rest of what was read with it.
    return going && m_port.pluggedIn() && !m_stalled;
}

bool Replay::expectFrame(const ReplayStep &step, const QByteArray &frame)
{
    if (frame != step.bytes) {
        diverge(&step, QStringLiteral("the program sent %1").arg(describeFrame(frame)));
        return true;
    }
    // With this frame recorded at 2.000 s and the reply at 2.005 s, the reply goes out 5 ms from
    // now.
    anchor(step.at);
    ++m_next;
    advance();
    return true;
}

// Checks a run of data frames as one step. The first and last are compared byte for byte, those
// between by kind, byte1 and their share of the hash. Each frame is hashed only when the next has
// come, because only the last may carry fewer payload bytes.
bool Replay::expectData(const ReplayStep &step, const QByteArray &frame)
{
    if (!isDataFrame(frame) || frame[0] != step.dataKind || static_cast<std::uint8_t>(frame[1]) != step.byte1) {
        diverge(&step, QStringLiteral("the program sent %1 after %2 of them").arg(describeFrame(frame)).arg(m_dataFrames));
        return true;
    }
    ++m_dataFrames;
    if (m_dataFrames == 1 && frame != step.first) {
        diverge(&step, QStringLiteral("the program's first data frame differs: %1").arg(QString::fromLatin1(frame.toHex())));
        return true;
    }
    if (m_dataFrames > 1)
        m_content.addData(QByteArrayView(m_lastData).sliced(proto::kHeaderSize, proto::kPayloadSize));
    m_lastData = frame;
    if (m_dataFrames < step.frames)
        return true;
    // For 3 frames this is the length less two full payloads; it must lie between 0 and
    // kPayloadSize, or sliced() is out of range.
    const qint64 tail = step.length - (step.frames - 1) * proto::kPayloadSize;
    m_content.addData(QByteArrayView(m_lastData).sliced(proto::kHeaderSize, tail));
    const QByteArray sha256 = m_content.result();
    m_content.reset();
    m_dataFrames = 0;
    if (frame != step.last || sha256 != step.sha256) {
        diverge(&step, QStringLiteral("the program sent another image (SHA-256 %1)").arg(QString::fromLatin1(sha256.toHex())));
        return true;
    }
    // Anchors at the run's end, so what follows is timed from its last frame.
    anchor(step.endsAt);
    ++m_next;
    advance();
    return true;
}

// Only the first divergence is reported. m_next and the port are left as they are, and advance()
// performs no further steps. A null step means the script had already ended, so the journal line
// has no trace position.
void Replay::diverge(const ReplayStep *step, const QString &what)
{
    if (m_diverged)
        return;
    m_diverged = true;
    m_stepTimer.stop();
    m_waitTimer.stop();
    JsonLine line;
    line.add("replay", QStringLiteral("diverged"));
    if (step) {
        line.add("line", std::int64_t(step->line)).add("at", secondsText(step->at)).add("expected", describeStep(*step));
        say(QStringLiteral("replay diverged at trace line %1 (%2 s into the trace): the trace has %3 here; %4")
                .arg(step->line)
                .arg(secondsText(step->at), describeStep(*step), what));
    } else {
        say(QStringLiteral("replay diverged: %1").arg(what));
    }
    line.add("what", what);
    m_journal.write(line.text());
}

void Replay::say(const QString &line)
{
    std::fprintf(stdout, "corvane-detector-sim: %s\n", line.toLocal8Bit().constData());
    // Into a pipe, stdout is fully buffered; without the flush a waiting launcher would not see
    // the line.
    std::fflush(stdout);
}

} // namespace corvane::sim
