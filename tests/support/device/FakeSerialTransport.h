#pragma once

#include "device/SerialTransport.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace corvane {

// A scripted port for tests: answers are queued in advance, every frame
// written is recorded, and the open or a chosen write can be made to fail.
class FakeSerialTransport : public SerialTransport
{
public:
    // What was done to the port, in order: "open <path>", "configure",
    // "purge", "write" (one entry for a run of writes in a row),
    // "read <n> <timeoutMs>", "close" (closing a closed port counts too).
    QStringList calls() const { return m_calls; }

    // An answer the detector will give. A read takes bytes from the oldest
    // answer only, so a short answer reads short; an empty queue reads 0, as
    // a silent detector does when the time-out runs out. Once an answer has
    // been read whole, reads give 0 until the next write: the next answer
    // answers the next request. What is left of an answer read in part
    // (bytes after the 24 of an identification) is dropped by purgeInput().
    void queueAnswer(const QByteArray &answer) { m_answers.append(answer); }
    // Bytes that are already waiting in the port, such as a late answer to
    // an earlier request: read before any answer, dropped by purgeInput().
    void queueStaleInput(const QByteArray &bytes) { m_stale += bytes; }
    qsizetype pendingAnswers() const { return m_answers.size(); }
    // The detector's own answer to every "info" request that finds no
    // queued answer: the check before each write (see DeviceWrite) and the
    // identifications around it. Empty: none (a silent detector). A change
    // still due after an image (below) is dropped.
    void answerEveryInfo(const QByteArray &answer)
    {
        m_standingAnswer = answer;
        m_afterImageAnswer.reset();
    }
    // From the next closing packet on, the detector answers every "info"
    // request that finds no queued answer with this one instead (what it
    // holds once it took the image); empty: it falls silent.
    void answerEveryInfoAfterImage(const QByteArray &answer) { m_afterImageAnswer = answer; }

    void setOpenFails(bool fails) { m_openFails = fails; }
    // The write with this number (1-based, counted over the fake's life)
    // fails and writes nothing; 0 fails none.
    void failWriteNumber(int number) { m_failingWrite = number; }
    // Every write from this number on fails; 0 fails none.
    void failWritesFrom(int number) { m_failingFrom = number; }
    // The write with this number finds the output queue full once and waits
    // (one wait slice of the owner) before it goes; 0 none.
    void waitBeforeWriteNumber(int number) { m_waitingWrite = number; }

    // What the output queue does when the owner waits for it to empty:
    // it empties after `slices` of the owner's wait slices (Drains; 0, the
    // default, at once), never (Stuck: the time runs out after one slice),
    // or the port goes away before it is seen empty (Gone).
    enum class OutputQueue { Drains, Stuck, Gone };
    void setOutputQueue(OutputQueue queue, int slices = 0)
    {
        m_queue = queue;
        m_drainSlices = slices;
    }
    // How often the owner waited for the queue to empty.
    int drainCount() const { return m_drains; }

    // Every frame written successfully, in order.
    QList<QByteArray> frames() const;
    // The same without the identification requests: what was sent as content.
    QList<QByteArray> contentFrames() const;
    const QByteArray &writtenBytes() const { return m_written; }
    int writeAttempts() const { return m_writeAttempts; }
    int framesWritten() const { return int(m_frameSizes.size()); }
    QString openedPath() const { return m_path; }
    int openCount() const { return m_openCount; }
    int configureCount() const { return m_configureCount; }

    bool open(const QString &path) override;
    bool configure() override;
    void purgeInput() override;
    bool writeFrame(const char *data, int size) override;
    Drain drainOutput() override;
    qint64 read(char *buf, qint64 n, int timeoutMs) override;
    void close() override;
    bool isOpen() const override { return m_open; }

private:
    QStringList m_calls;
    QList<QByteArray> m_answers;
    QByteArray m_stale;
    QByteArray m_standingAnswer;
    std::optional<QByteArray> m_afterImageAnswer;
    QByteArray m_standingLeft; // of the answer to the last "info" request
    bool m_answerTaken = false; // an answer was read whole since the last write
    bool m_frontStarted = false; // the oldest answer has been read in part
    QByteArray m_written;
    QList<int> m_frameSizes;
    QString m_path;
    bool m_open = false;
    bool m_openFails = false;
    int m_failingWrite = 0;
    int m_failingFrom = 0;
    int m_waitingWrite = 0;
    OutputQueue m_queue = OutputQueue::Drains;
    int m_drainSlices = 0;
    int m_drains = 0;
    int m_writeAttempts = 0;
    int m_openCount = 0;
    int m_configureCount = 0;
};

} // namespace corvane
