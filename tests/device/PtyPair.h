#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace corvane::test {

// A pseudo-terminal: the program opens the slave by its path, the test plays
// the detector on the master. The slave is created in the tty's default
// (cooked) mode, as a freshly plugged-in port is.
class PtyPair
{
public:
    PtyPair()
    {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0) {
            m_slavePath = QString::fromLocal8Bit(::ttyname(m_slave));
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    // The test keeps its own slave descriptor open so that the master sees no
    // hang-up between the program's closes and opens; it also lets the test
    // read the line settings back.
    int slaveFd() const { return m_slave; }
    int masterFd() const { return m_master; }
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Up to `n` bytes from the master, each arrival awaited at most `waitMs`
    // (a safety bound so that a broken program fails the test instead of
    // hanging it), taken `chunk` bytes at a time at most.
    QByteArray readMaster(qsizetype n, int waitMs = 5000, qsizetype chunk = 4096) const
    {
        QByteArray out;
        char buf[4096];
        chunk = qBound<qsizetype>(1, chunk, sizeof buf);
        while (out.size() < n) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, waitMs) <= 0)
                break;
            const ssize_t r = ::read(m_master, buf, size_t(qMin<qsizetype>(n - out.size(), chunk)));
            if (r > 0)
                out.append(buf, r);
            else if (!(r < 0 && (errno == EAGAIN || errno == EINTR)))
                break;
        }
        return out;
    }

    bool writeMaster(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (w > 0) {
                done += w;
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd pfd{m_master, POLLOUT, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                return false;
        }
        return true;
    }

    // Whether anything arrives on the master within `waitMs`.
    bool masterReadable(int waitMs) const
    {
        pollfd pfd{m_master, POLLIN, 0};
        return ::poll(&pfd, 1, waitMs) > 0 && (pfd.revents & POLLIN);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// Plays the detector on a thread: waits for `requests` 64-byte requests in
// turn and, if an answer is given, writes it back to each.
class PtyDetector
{
public:
    PtyDetector(const PtyPair &pty, QByteArray answer, int requests = 1)
        : m_thread([this, &pty, answer = std::move(answer), requests] {
            for (int i = 0; i < requests; ++i) {
                const QByteArray request = pty.readMaster(64);
                if (i == 0)
                    m_request = request;
                if (request.size() != 64)
                    break;
                if (!answer.isEmpty())
                    pty.writeMaster(answer);
            }
        })
    {
    }
    ~PtyDetector() { join(); }

    // The request the detector received; waits for the thread.
    QByteArray request()
    {
        join();
        return m_request;
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    QByteArray m_request;
    std::thread m_thread;
};

} // namespace corvane::test
