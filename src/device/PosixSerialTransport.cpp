#include "device/PosixSerialTransport.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace corvane {

namespace {

// Waits until `fd` reports `event` or the deadline passes. False on time-out,
// on a poll failure, and on a hang-up or error without the event: then no
// amount of waiting helps.
bool waitFor(int fd, short event, const QDeadlineTimer &deadline)
{
    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return false;
        pollfd pfd{fd, event, 0};
        const int ready = ::poll(&pfd, 1, int(qMin<qint64>(remaining, 60 * 1000)));
        if (ready > 0)
            return (pfd.revents & event) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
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

bool PosixSerialTransport::open(const QString &path)
{
    close();
    const QByteArray encoded = QFile::encodeName(path);
    // Without O_NOCTTY the detector's tty could become our controlling
    // terminal; without O_NONBLOCK the open could wait for carrier.
    m_fd = ::open(encoded.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // One program at a time talks to the detector, as a COM port allows: a
    // port held by another program (the window while a script runs, say)
    // counts as one that cannot be opened.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return m_fd >= 0;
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
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!waiting) {
            deadline = QDeadlineTimer(m_writeTimeoutMs);
            waiting = true;
        }
        if (!waitFor(m_fd, POLLOUT, deadline))
            return false;
    }
    return true;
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
        if (!waitFor(m_fd, POLLIN, deadline))
            break;
        reportedReady = true;
    }
    return got;
}

void PosixSerialTransport::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace corvane
