/*
 * Provides the repeatable test bytes, the CPU clock, the journal check, the stderr redirection and
 * the pause that the measured runs share. The digest check relies on the content being the same
 * bytes that were sent, and StderrToFile holds process-wide state for as long as it lives.
 */
#include "Bench.h"

#include "device/DeviceProtocol.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane::bench {

QByteArray makeContent(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed makes equal sizes give equal bytes. It must not be zero, since shifts and XORs
    // would then yield zeros forever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 56);
    }
    return bytes;
}

// Only the difference of two calls on the same thread means anything.
double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

QString checkTransfer(const QList<QJsonObject> &transfers, qint64 length, const QByteArray &sha256Hex)
{
    if (transfers.isEmpty())
        return u"no transfer in the simulator's journal"_s;
    if (transfers.size() != 1)
        return u"%1 transfers in the journal, expected one"_s.arg(transfers.size());
    const QJsonObject &t = transfers.first();
    // Rounds up: with a payload of 60 bytes, 120 bytes make 2 packets and 121 make 3.
    const qint64 packets = (length + proto::kPayloadSize - 1) / proto::kPayloadSize;
    QStringList wrong;
    if (t.value(u"transfer"_s).toString() != u"G"_s)
        wrong << u"kind %1"_s.arg(t.value(u"transfer"_s).toString());
    if (t.value(u"packets"_s).toInteger() != packets)
        wrong << u"packets %1 (expected %2)"_s.arg(t.value(u"packets"_s).toInteger()).arg(packets);
    // The -1 default keeps a missing field from passing as a length of 0.
    if (t.value(u"length"_s).toInteger(-1) != length)
        wrong << u"length %1 (expected %2)"_s.arg(t.value(u"length"_s).toInteger(-1)).arg(length);
    for (const QString &flag : {u"numbering_ok"_s, u"length_ok"_s, u"padding_ok"_s, u"closed"_s}) {
        if (!t.value(flag).toBool())
            wrong << flag + u" false"_s;
    }
    if (t.value(u"sha256"_s).toString().toLatin1() != sha256Hex)
        wrong << u"sha256 %1 differs from the file's %2"_s.arg(t.value(u"sha256"_s).toString(),
                                                              QString::fromLatin1(sha256Hex));
    return wrong.join(u"; "_s);
}

StderrToFile::StderrToFile(const QString &path)
{
    // Text still buffered belongs to the old target, so it is flushed before the descriptor
    // changes; the destructor does the same before switching back.
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

StderrToFile::~StderrToFile()
{
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace corvane::bench
