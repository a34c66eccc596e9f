#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace corvane::test {

// Pumps events until the condition holds or the deadline passes. For waiting
// on other processes; never a measure of speed.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline QString binPath(const char *program)
{
    return QString::fromLocal8Bit(CORVANE_BIN_DIR) + u'/' + QString::fromLocal8Bit(program);
}

} // namespace corvane::test
