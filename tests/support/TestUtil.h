#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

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

// Writes `bytes` to `path`, replacing what was there, and gives the path back.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

inline QString binPath(const char *program)
{
    return QString::fromLocal8Bit(CORVANE_BIN_DIR) + u'/' + QString::fromLocal8Bit(program);
}

} // namespace corvane::test
