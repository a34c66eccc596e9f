#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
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

// An image of `size` bytes that starts with the tag line the simulator reads
// its version from (e.g. "CORVANE-DB 16.1.26"), then bytes of every value.
inline QByteArray taggedImage(const QByteArray &tag, qsizetype size)
{
    QByteArray image = tag + '\n';
    image.reserve(size);
    for (qsizetype i = image.size(); i < size; ++i)
        image.append(char((i * 31 + 7) & 0xFF));
    return image.left(size);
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

// SHA-256 of the bytes in hex, as the simulator's journal gives it: what a
// peer holds compared with what was sent.
inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A text of the programs as they show it in the suite's language (Russian,
// see gtest_main.cpp): the tests name the English source of a text the
// catalogue translates, and compare with what the user reads.
inline QString shown(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}
// The terminal program's own texts.
inline QString cliText(const char *source)
{
    return shown("Cli", source);
}

} // namespace corvane::test
