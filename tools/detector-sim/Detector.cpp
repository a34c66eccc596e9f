#include "Detector.h"

#include "device/DeviceProtocol.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace corvane::sim {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// Reads per wake-up before going back to the loop, so signals and timers
// still get their turn under a flood of frames.
constexpr int kReadsPerWakeUp = 16;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool setFdFlags(int fd, bool nonBlocking)
{
    const int fdFlags = ::fcntl(fd, F_GETFD);
    if (fdFlags < 0 || ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) < 0)
        return false;
    if (!nonBlocking)
        return true;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

} // namespace

Detector::Detector(SimOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_identity(m_options.identity)
    , m_store(m_options.stateDir)
    , m_tracker([this](TransferReport &&report) { onTransferEnd(std::move(report)); })
    , m_readBuffer(kReadChunk, Qt::Uninitialized)
    , m_board(m_options.board, m_journal)
{
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, &Detector::resumeReading);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &Detector::comeBack);
    m_flashTimer.setSingleShot(true);
    connect(&m_flashTimer, &QTimer::timeout, this, &Detector::restart);
    if (m_options.rate > 0) {
        // About 20 ms of traffic per burst: a timer tick is a millisecond or
        // more, so a smaller bucket could not keep up with a fast rate.
        m_capacity = std::max<double>(proto::kFrameSize, double(m_options.rate) / 50.0);
        m_tokens = m_capacity;
        m_clock.start();
    }
}

Detector::~Detector()
{
    stop();
}

bool Detector::start(QString *error)
{
    if (!m_journal.open(m_options.journal, error) || !m_store.prepare(error))
        return false;
    m_store.loadVersions(m_identity);
    return plugIn(error);
}

bool Detector::plugIn(QString *error)
{
    if (pluggedIn())
        return true;
    int master = -1, slave = -1;
    // No termios and no window size: the slave keeps the kernel's defaults,
    // and a program that forgets raw mode gets its bytes mangled as it would
    // on a real port.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0 || !setFdFlags(master, true) || !setFdFlags(slave, false)) {
        *error = QStringLiteral("cannot set up the pseudo-terminal: %1").arg(errnoText());
        ::close(master);
        ::close(slave);
        return false;
    }
    m_master = master;
    m_slave = slave;
    m_stalled = false;
    m_tty = QString::fromLocal8Bit(name);
    m_assembler.reset();

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Detector::readMaster);
    m_sincePlug.start();
    m_answersSincePlug = 0;
    m_answerHeld = false;
    m_flashing = false;
    if (m_board.active())
        m_board.plugged(m_master, m_slave);

    // The link goes up last: once it exists, everything behind it works.
    if (!publishLink(error)) {
        closePty();
        return false;
    }
    const bool first = !m_everPlugged;
    m_everPlugged = true;
    m_journal.write(eventLine("plugged", "tty", m_tty));
    say(QStringLiteral("%1 on %2 at %3").arg(first ? QStringLiteral("ready") : QStringLiteral("plugged in"), m_tty,
                                              m_options.link));
    return true;
}

void Detector::unplug(const QString &reason)
{
    if (!pluggedIn())
        return;
    m_tracker.cutOff();
    // The pty goes first: once the link is gone, the other side's writes fail.
    closePty();
    removeLink();
    m_journal.write(eventLine("unplugged", "reason", reason));
    say(QStringLiteral("unplugged (%1)").arg(reason));
}

void Detector::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_restartTimer.stop();
    m_flashTimer.stop();
    m_tracker.cutOff();
    if (pluggedIn()) {
        closePty();
        removeLink();
    }
    m_journal.write(eventLine("exit"));
}

void Detector::closePty()
{
    m_pauseTimer.stop();
    m_board.unplugged();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // May be running inside this notifier's own signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_assembler.reset();
}

bool Detector::publishLink(QString *error)
{
    const QByteArray link = QFile::encodeName(m_options.link);
    struct stat st;
    if (::lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(m_options.link);
        return false;
    }
    // Made beside the link and renamed over it, so the path never dangles
    // into nothing while being replaced.
    const QByteArray temp = link + ".tmp-" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    if (::symlink(m_tty.toLocal8Bit().constData(), temp.constData()) != 0
        || ::rename(temp.constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot create the link %1: %2").arg(m_options.link, errnoText());
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

void Detector::removeLink()
{
    // Only our own link: someone may have put another one there meanwhile.
    const QByteArray link = QFile::encodeName(m_options.link);
    char target[256];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n >= 0 && QByteArray(target, n) == m_tty.toLocal8Bit())
        ::unlink(link.constData());
}

void Detector::readMaster()
{
    for (int round = 0; round < kReadsPerWakeUp && pluggedIn() && !m_stalled; ++round) {
        qsizetype want = m_readBuffer.size();
        if (m_options.rate > 0) {
            refillTokens();
            want = std::min<qsizetype>(want, qsizetype(m_tokens));
            if (want <= 0) {
                pauseForRate();
                return;
            }
        }
        const ssize_t n = ::read(m_master, m_readBuffer.data(), std::size_t(want));
        if (n > 0) {
            if (m_options.rate > 0)
                m_tokens -= double(n);
            processChunk(m_readBuffer.constData(), n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: drained. Anything else cannot happen while our own slave fd
        // is open; the notifier tries again on the next wake-up.
        return;
    }
}

void Detector::processChunk(const char *data, qsizetype size)
{
    if (m_board.active()) {
        m_board.received(data, size);
        return;
    }
    m_assembler.feed(data, size, [this](const std::uint8_t *frame) { return onFrame(frame); });
}

bool Detector::onFrame(const std::uint8_t *frame)
{
    switch (classifyFrame(frame)) {
    case FrameType::Data:
        m_tracker.dataPacket(frame);
        ++m_dataPackets;
        if (m_options.unplugAfterPackets > 0 && m_dataPackets == m_options.unplugAfterPackets) {
            unplug(QStringLiteral("after %1 packets").arg(m_dataPackets));
            return false;
        }
        if (m_options.stallAfterPackets > 0 && m_dataPackets == m_options.stallAfterPackets) {
            // What was read past this packet is lost, as in a detector that hung.
            m_stalled = true;
            m_pauseTimer.stop();
            m_notifier->setEnabled(false);
            m_journal.write(eventLine("stalled", "after_packets", QString::number(m_dataPackets)));
            say(QStringLiteral("stalled after %1 packets").arg(m_dataPackets));
            return false;
        }
        return true;
    case FrameType::Closing:
        m_tracker.closingPacket(frame);
        if (m_options.busyAfterImageMs > 0)
            m_sinceImage.start();
        if (m_restartDue && m_options.flashSilentlyMs > 0) {
            // Flashing: still listed, but deaf to requests until it restarts.
            m_restartDue = false;
            m_flashing = true;
            m_journal.write(eventLine("flashing"));
            say(QStringLiteral("flashing for %1 ms, then restarting").arg(m_options.flashSilentlyMs));
            m_flashTimer.start(int(std::min<std::int64_t>(m_options.flashSilentlyMs, 86400000)));
            return true;
        }
        if (m_restartDue) {
            // What came after the closing packet is lost with the restart.
            restart();
            return false;
        }
        return true;
    case FrameType::Info:
        answerInfo(frame);
        return true;
    case FrameType::Unknown:
        m_journal.write(unknownFrameLine(frame));
        return true;
    }
    return true;
}

void Detector::answerInfo(const std::uint8_t *frame)
{
    const bool paddingOk = zeroFilled(frame, proto::kHeaderSize, proto::kFrameSize);
    // Still starting up after being plugged in.
    if (m_options.answerAfterMs > 0 && !m_sincePlug.hasExpired(m_options.answerAfterMs)) {
        m_journal.write(infoLine(false, 0, paddingOk));
        return;
    }
    if (m_options.answer == AnswerMode::None || m_flashing
        || (m_sinceImage.isValid() && !m_sinceImage.hasExpired(m_options.busyAfterImageMs))) {
        m_journal.write(infoLine(false, 0, paddingOk));
        return;
    }
    QByteArray answer = buildInfoAnswer(m_identity);
    if (m_options.packetAnswer)
        answer.append(QByteArray(proto::kFrameSize - answer.size(), '\0'));
    if (m_options.statusByte)
        answer.append(char(0x06));
    // The first answer after a plug-in comes only with the next one.
    if (m_options.lateFirstAnswer && m_answersSincePlug++ == 0) {
        m_answerHeld = true;
        m_journal.write(infoLine(false, 0, paddingOk));
        return;
    }
    if (std::exchange(m_answerHeld, false))
        answer = answer + answer;
    if (m_options.answer == AnswerMode::Short)
        answer.chop(1);
    if (m_options.answer == AnswerMode::Junk) {
        // Noise on the line: more than an answer's worth, none of it text.
        answer.clear();
        for (int i = 0; i < 64; ++i)
            answer.append(char(i % 3 == 0 ? 0xFF : (i * 7) % 32));
    }
    const qsizetype written = send(answer);
    m_journal.write(infoLine(written == answer.size(), int(written), paddingOk));
}

qsizetype Detector::send(const QByteArray &bytes)
{
    qsizetype written = 0;
    while (m_master >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // the other side stopped reading and its buffer is full
    }
    return written;
}

void Detector::onTransferEnd(TransferReport &&report)
{
    // The journal line comes last, so whoever follows the journal finds the
    // image and the new version already in place.
    const bool sound = static_cast<std::uint8_t>(report.kind) == proto::kKindSound;
    const QString what = sound ? QStringLiteral("sound %1").arg(report.byte1)
                               : QStringLiteral("transfer %1").arg(QLatin1Char(report.kind));
    if (!report.closed)
        say(QStringLiteral("%1 cut off after %2 data packets; nothing stored").arg(what).arg(report.packets));
    else if (sound)
        say(QStringLiteral("%1 stored: %2 bytes").arg(what).arg(report.content.size()));
    if (report.closed) {
        QString error;
        if (!m_store.storeImage(StateStore::imageFileName(report.kind, report.byte1), report.content, &error))
            complain(error);
        const bool whole = report.numberingOk && report.lengthOk;
        if (whole && !m_options.keepVersion && takeVersionFrom(report) && !m_store.saveVersions(m_identity, &error))
            complain(error);
        m_restartDue = whole && (m_options.restartAfterFirmwareMs > 0 || m_options.flashSilentlyMs > 0)
                       && static_cast<std::uint8_t>(report.kind) == proto::kKindFirmware;
    }
    m_journal.write(transferLine(report));
}

void Detector::restart()
{
    m_restartDue = false;
    m_flashing = false;
    unplug(QStringLiteral("restart after firmware"));
    m_restartTimer.start(int(std::min<std::int64_t>(m_options.restartAfterFirmwareMs, 86400000)));
}

void Detector::comeBack()
{
    if (m_stopped)
        return;
    QString error;
    if (!plugIn(&error))
        complain(error);
}

bool Detector::takeVersionFrom(const TransferReport &report)
{
    if (static_cast<std::uint8_t>(report.kind) == proto::kKindDatabase) {
        if (const auto version = databaseTag(report.content)) {
            m_identity.database = *version;
            return true;
        }
    } else if (static_cast<std::uint8_t>(report.kind) == proto::kKindFirmware) {
        if (const auto version = firmwareTag(report.content)) {
            m_identity.firmware = *version;
            return true;
        }
    }
    return false;
}

void Detector::refillTokens()
{
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    m_clock.restart();
    m_tokens = std::min(m_capacity, m_tokens + seconds * double(m_options.rate));
}

void Detector::pauseForRate()
{
    m_notifier->setEnabled(false);
    // Sleep until about half a bucket has come back.
    const double missing = m_capacity / 2 - m_tokens;
    const int ms = std::max(1, int(std::ceil(missing * 1000.0 / double(m_options.rate))));
    m_pauseTimer.start(ms);
}

void Detector::resumeReading()
{
    if (!m_notifier || m_stalled)
        return;
    m_notifier->setEnabled(true);
    readMaster();
}

void Detector::say(const QString &line)
{
    std::fprintf(stdout, "corvane-detector-sim: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void Detector::complain(const QString &line)
{
    std::fprintf(stderr, "corvane-detector-sim: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace corvane::sim
