#include "device/PosixSerialTransport.h"

#include "common/AppTexts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notATerminal()
{
    return DeviceTexts::tr("not a serial port (not a terminal device)");
}

QString inUse()
{
    return DeviceTexts::tr("in use by another program");
}

} // namespace

PosixSerialTransport::PosixSerialTransport(int writeTimeoutMs)
    : m_writeTimeoutMs(writeTimeoutMs)
{
}

PosixSerialTransport::~PosixSerialTransport()
{
    close();
}

bool PosixSerialTransport::refuse(const QString &why, OpenFailure failure)
{
    if (m_fd >= 0) {
        if (m_exclusive)
            (void)::ioctl(m_fd, TIOCNXCL);
        m_exclusive = false;
        ::close(m_fd);
        m_fd = -1;
    }
    m_haveSavedSettings = false;
    setOpenError(why, failure);
    return false;
}

bool PosixSerialTransport::open(const QString &path)
{
    close();
    const QByteArray encoded = QFile::encodeName(path);
    // A regular file, a FIFO or a directory named as the port is refused
    // before it is even opened for writing: the frames would overwrite a
    // person's file or wait on a pipe.
    struct stat st{};
    if (::stat(encoded.constData(), &st) == 0 && !S_ISCHR(st.st_mode))
        return refuse(notATerminal());

    // Without O_NOCTTY the detector's tty could become our controlling
    // terminal; without O_NONBLOCK the open could wait for carrier.
    m_fd = ::open(encoded.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        // EBUSY: another program (this one, elsewhere) has made the tty
        // exclusive (TIOCEXCL).
        if (error == EBUSY)
            return refuse(inUse(), OpenFailure::Busy);
        return refuse(systemError(error), error == EACCES || error == EPERM ? OpenFailure::Denied : OpenFailure::Other);
    }
    // Checked again on what was opened, which may not be what was looked at;
    // a character device that takes no terminal settings (/dev/zero,
    // /dev/null) is no port either.
    if (::fstat(m_fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::tcgetattr(m_fd, &m_savedSettings) != 0)
        return refuse(notATerminal());
    // One program at a time talks to the detector, as a COM port allows: a
    // port held by another program (the window while a script runs, say)
    // counts as one that cannot be opened.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(inUse(), OpenFailure::Busy);
    // The lock binds only programs that ask for it. Any other open() of a
    // cdc-acm port raises DTR and RTS, which we keep low: while we hold the
    // port, the kernel refuses such opens (EBUSY) before the driver sees
    // them. (A process with CAP_SYS_ADMIN is let through all the same.)
    m_exclusive = ::ioctl(m_fd, TIOCEXCL) == 0;
    m_haveSavedSettings = true;
    if (path != m_stalledPath) {
        m_stalled = false;
        m_stalledPath = path;
    }
    setOpenError({});
    return true;
}

bool PosixSerialTransport::configure()
{
    if (m_fd < 0)
        return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return false;

    // Raw bytes both ways: a tty in its default mode maps CR and LF, echoes,
    // treats 0x03, 0x11, 0x13 … as control characters, and would corrupt
    // binary frames.
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                             | IXANY | INPCK);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // 8 data bits, no parity, one stop bit, no CTS/RTS handshake; modem lines
    // are not waited for.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= tcflag_t(CS8 | CREAD | CLOCAL);
    // Reads are paced by poll(), so read() itself never waits.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    const bool applied = ::tcsetattr(m_fd, TCSANOW, &tio) == 0;

    // DTR stays low: the detector is not to see a terminal-ready handshake.
    // A pseudo-terminal has no modem lines and refuses; that is fine.
    int dtr = TIOCM_DTR;
    (void)::ioctl(m_fd, TIOCMBIC, &dtr);
    return applied;
}

void PosixSerialTransport::purgeInput()
{
    if (m_fd >= 0)
        (void)::tcflush(m_fd, TCIFLUSH);
}

// Waits until the port reports `event` or the deadline passes, in short
// slices with the owner's wait slice between them. False on time-out (then
// *timedOut is set), when the owner abandons the wait, on a poll failure, and
// on a hang-up or error without the event: then no amount of waiting helps.
bool PosixSerialTransport::waitFor(short event, const QDeadlineTimer &deadline, bool *timedOut)
{
    *timedOut = false;
    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            *timedOut = true;
            return false;
        }
        pollfd pfd{m_fd, event, 0};
        const int ready = ::poll(&pfd, 1, int(qMin<qint64>(remaining, kWaitSliceMs)));
        if (ready > 0)
            return (pfd.revents & event) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
        // The owner may close the port from inside its slice (it should not,
        // but a closed port must not be polled on).
        if (!waitSlice() || m_fd < 0)
            return false;
    }
}

bool PosixSerialTransport::writeFrame(const char *data, int size)
{
    if (m_fd < 0 || size < 0)
        return false;
    // Called once per 64-byte packet, tens of thousands of times in a row:
    // the common case is exactly one write(2); the clock is only read once
    // the output queue is full.
    QDeadlineTimer deadline;
    bool waiting = false;
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n > 0) {
            done += int(n);
            m_stalled = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_writeFailed = true;
            return false;
        }
        // The queue is full. On a port that already let one write run out of
        // time, the next one fails at once.
        if (m_stalled) {
            m_writeFailed = true;
            return false;
        }
        if (!waiting) {
            deadline = QDeadlineTimer(m_writeTimeoutMs);
            waiting = true;
        }
        bool timedOut = false;
        if (!waitFor(POLLOUT, deadline, &timedOut)) {
            m_stalled = timedOut;
            m_writeFailed = true;
            return false;
        }
    }
    return true;
}

void PosixSerialTransport::discardOutput()
{
    (void)::tcflush(m_fd, TCOFLUSH);
}

qint64 PosixSerialTransport::outputQueued() const
{
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

SerialTransport::Drain PosixSerialTransport::drainOutput()
{
    if (m_fd < 0)
        return Drain::Gone;
    // What stays queued is lost on a port that went away, and dropped on
    // close from one that did not take it in time, so that close() does not
    // wait for it.
    const auto undrained = [this](Drain drain) {
        m_writeFailed = m_fd >= 0;
        return drain;
    };
    const QDeadlineTimer deadline(m_writeTimeoutMs);
    for (;;) {
        const qint64 queued = outputQueued();
        if (queued == 0)
            return Drain::Empty;
        if (queued < 0)
            return undrained(Drain::Gone);
        if (deadline.hasExpired()) {
            m_stalled = true;
            return undrained(Drain::Full);
        }
        // No event tells of an empty output queue: it is looked at again
        // after a short sleep, within this bounded wait. The poll wakes at
        // once on a hang-up.
        pollfd pfd{m_fd, 0, 0};
        const int ready = ::poll(&pfd, 1, int(qMin<qint64>(deadline.remainingTime(), kWaitSliceMs)));
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return undrained(Drain::Gone);
        if (!waitSlice() || m_fd < 0)
            return undrained(Drain::Full);
    }
}

qint64 PosixSerialTransport::read(char *buf, qint64 n, int timeoutMs)
{
    if (m_fd < 0 || n < 0)
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    qint64 got = 0;
    bool reportedReady = false;
    while (got < n) {
        const ssize_t r = ::read(m_fd, buf + got, size_t(n - got));
        if (r > 0) {
            got += r;
            reportedReady = false;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // An empty queue reads EAGAIN (or 0 with VMIN 0); anything else is a
        // gone device, and 0 right after poll() said "readable" is an end of file.
        if ((r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (r == 0 && reportedReady))
            return got > 0 ? got : (r < 0 ? -1 : 0);
        bool timedOut = false;
        if (!waitFor(POLLIN, deadline, &timedOut))
            break;
        reportedReady = true;
    }
    return got;
}

void PosixSerialTransport::close()
{
    if (m_fd < 0)
        return;
    // The tty goes back to the settings it had: a name that now belongs to
    // someone else's terminal must not be left raw. A gone device refuses;
    // nothing to put back then.
    if (m_haveSavedSettings)
        (void)::tcsetattr(m_fd, TCSANOW, &m_savedSettings);
    m_haveSavedSettings = false;
    // What the driver still holds for the device is dropped, so that close()
    // never waits for it (on a USB serial port that wait is the tty's closing
    // wait, up to 30 s): a request left unread, the frames of a write that
    // failed. A write that went out was drained before it counted as sent,
    // so none of it is held here. Only what the driver says it holds is
    // dropped: a pseudo-terminal hands every byte to the other side at once
    // and shows an empty queue, and a discard there would reach that side's
    // unread input, the tail of a prompt a slow device is still reading.
    if (m_writeFailed || outputQueued() > 0)
        discardOutput();
    m_writeFailed = false;
    // A pseudo-terminal (and a tty someone else keeps open) outlives our
    // descriptor: left exclusive, it would refuse everyone but root.
    if (m_exclusive)
        (void)::ioctl(m_fd, TIOCNXCL);
    m_exclusive = false;
    ::close(m_fd);
    m_fd = -1;
}

} // namespace corvane
