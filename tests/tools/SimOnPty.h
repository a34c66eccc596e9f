#pragma once

// The real corvane-detector-sim on a pseudo-terminal: the program in a
// temporary folder of its own, and the pty's other side as a program opens it.

#include "DetectorSimProcess.h"
#include "InfoAnswer.h"
#include "SimFrames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::test {

inline constexpr int kDeadlineMs = 30000;

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kDeadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return condition();
        QTest::qWait(5);
    }
    return true;
}

inline bool linkExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// One side of the pty as a program opens it.
class Port
{
public:
    explicit Port(const QString &path, bool raw = true)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd >= 0 && raw) {
            termios tio{};
            ::tcgetattr(m_fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Port()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Written the way the program writes: one frame per call. Returns the
    // errno of the first failed write, 0 when all went.
    int writeFrames(const QByteArray &frames)
    {
        for (qsizetype pos = 0; pos < frames.size(); pos += 64) {
            const qsizetype n = qMin<qsizetype>(64, frames.size() - pos);
            const ssize_t written = ::write(m_fd, frames.constData() + pos, std::size_t(n));
            if (written < 0)
                return errno;
            if (written != n)
                return EAGAIN;
        }
        return 0;
    }

    QByteArray read(qsizetype count, int timeoutMs = kDeadlineMs)
    {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (out.size() < count && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, std::size_t(qMin<qsizetype>(sizeof buffer, count - out.size())));
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

    // Whatever arrives within a short while. Only used to look for bytes that
    // must not come, where a slow simulator can make the check pass but never fail.
    QByteArray readStray(int ms = 300)
    {
        QByteArray out;
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

private:
    int m_fd = -1;
};

// A running simulator in a temporary folder of its own.
class Sim : public corvane::sim::DetectorSimProcess
{
public:
    Sim()
        : DetectorSimProcess(program())
    {
    }
    static QString program() { return QStringLiteral(CORVANE_BIN_DIR "/corvane-detector-sim"); }
    QByteArray stateFile(const QString &name) const { return stored(name); }
};

inline QByteArray expectedAnswer(int model, const char *serialHex, std::array<int, 3> db, const char *fw, std::array<int, 2> plate)
{
    return corvane::test::InfoAnswer()
        .model(model)
        .serial(fromHex(serialHex))
        .database(db[0], db[1], db[2])
        .firmware(QByteArray(fw).remove(2, 1))
        .plate(plate[0], plate[1])
        .bytes();
}

} // namespace corvane::test
