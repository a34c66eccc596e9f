/*
 * Plays a detector on a serial port from memory. Successful writes land in one byte buffer with a
 * list of their sizes, and reads are served from stale bytes first, then queued answers, then the
 * standing answer to "info". m_answerTaken ties the two sides: an answer read to its end sets it,
 * and the next successful write clears it. Configuring, writing and reading fail unless open() has
 * succeeded.
 */
#include "device/FakeSerialTransport.h"

#include <cstring>

using namespace Qt::StringLiterals;

namespace corvane {

QList<QByteArray> FakeSerialTransport::frames() const
{
    QList<QByteArray> result;
    result.reserve(m_frameSizes.size());
    qsizetype at = 0;
    for (int size : m_frameSizes) {
        // Sizes 4 and 24 give bytes 0 to 3, then 4 to 27.
        result.append(m_written.mid(at, size));
        at += size;
    }
    return result;
}

QList<QByteArray> FakeSerialTransport::contentFrames() const
{
    QList<QByteArray> result = frames();
    result.removeIf([](const QByteArray &frame) { return frame.startsWith("info"); });
    return result;
}

bool FakeSerialTransport::open(const QString &path)
{
    m_calls.append(u"open "_s + path);
    // Cleared before the failure check, so a failed reopen leaves the port closed.
    m_open = false;
    m_path = path;
    if (m_openFails)
        return false;
    ++m_openCount;
    m_open = true;
    return true;
}

bool FakeSerialTransport::configure()
{
    m_calls.append(u"configure"_s);
    if (!m_open)
        return false;
    ++m_configureCount;
    return true;
}

void FakeSerialTransport::purgeInput()
{
    m_calls.append(u"purge"_s);
    m_stale.clear();
    // What came of an answer and was not read (a whole USB packet's zeros, a
    // status byte after it) is in the port's input as well.
    if (m_frontStarted && !m_answers.isEmpty())
        m_answers.removeFirst();
    // An answer no read has begun stays queued, so purging before a request keeps its reply.
    m_frontStarted = false;
    m_standingLeft.clear();
}

bool FakeSerialTransport::writeFrame(const char *data, int size)
{
    // Recording every call would cost a string per packet over a whole
    // database; the call log keeps one entry per run of writes instead.
    if (m_calls.isEmpty() || m_calls.constLast() != u"write"_s)
        m_calls.append(u"write"_s);
    // Failed attempts count too: with failWriteNumber(2), the retry is attempt 3 and can succeed.
    ++m_writeAttempts;
    if (m_writeAttempts == m_waitingWrite && !waitSlice())
        return false;
    if (!m_open || m_writeAttempts == m_failingWrite
        || (m_failingFrom > 0 && m_writeAttempts >= m_failingFrom))
        return false;
    m_written.append(data, size);
    m_frameSizes.append(size);
    // A failed write returns earlier and so releases no further answer.
    m_answerTaken = false;
    if (QByteArrayView(data, size).startsWith("info"))
        m_standingLeft = m_standingAnswer;
    const bool closing = size > 4 && QByteArrayView(data + 1, 3) == QByteArrayView("\xFF\xFF\xFF", 3);
    // Only the standing answer changes here; m_standingLeft takes it up at the next "info".
    if (closing && m_afterImageAnswer) {
        m_standingAnswer = *m_afterImageAnswer;
        m_afterImageAnswer.reset();
    }
    return true;
}

SerialTransport::Drain FakeSerialTransport::drainOutput()
{
    ++m_drains;
    if (!m_open || m_queue == OutputQueue::Gone)
        return Drain::Gone;
    // With Drains and 0 slices the loop is skipped and the result is Empty at once.
    const int slices = m_queue == OutputQueue::Stuck ? 1 : m_drainSlices;
    for (int i = 0; i < slices; ++i) {
        if (!waitSlice())
            return Drain::Full;
    }
    return m_queue == OutputQueue::Stuck ? Drain::Full : Drain::Empty;
}

qint64 FakeSerialTransport::read(char *buf, qint64 n, int timeoutMs)
{
    m_calls.append(u"read %1 %2"_s.arg(n).arg(timeoutMs));
    if (!m_open)
        return -1;
    // Comes before the m_answerTaken check, so stale bytes are readable even without a new write.
    if (n > 0 && !m_stale.isEmpty()) {
        const qint64 count = qMin<qint64>(n, m_stale.size());
        std::memcpy(buf, m_stale.constData(), size_t(count));
        m_stale.remove(0, count);
        return count;
    }
    if (m_answerTaken)
        return 0;
    if (m_answers.isEmpty() && !m_standingLeft.isEmpty() && n > 0) {
        const qint64 count = qMin<qint64>(n, m_standingLeft.size());
        std::memcpy(buf, m_standingLeft.constData(), size_t(count));
        m_standingLeft.remove(0, count);
        m_answerTaken = m_standingLeft.isEmpty();
        return count;
    }
    if (m_answers.isEmpty() || n <= 0)
        return 0;
    QByteArray &front = m_answers.first();
    // A 30-byte answer read with n = 24 gives 24, then 6, then 0 until a write.
    const qint64 count = qMin<qint64>(n, front.size());
    std::memcpy(buf, front.constData(), size_t(count));
    front.remove(0, count);
    m_frontStarted = true;
    if (front.isEmpty()) {
        m_answers.removeFirst();
        m_answerTaken = true;
        m_frontStarted = false;
    }
    return count;
}

void FakeSerialTransport::close()
{
    m_calls.append(u"close"_s);
    m_open = false;
}

} // namespace corvane
