#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace corvane {

// The detector's serial port as the device operations use it: opened anew by
// every operation, written one whole frame at a time, read with a time-out.
class SerialTransport
{
public:
    // Runs between the short slices of every wait on the port (for room to
    // write, for bytes to read), so that the owner can keep its window alive.
    // Returning false abandons the wait, which then counts as failed.
    using WaitSlice = std::function<bool()>;

    virtual ~SerialTransport() = default;

    // Opens the port at `path`. False when it cannot be opened; openError()
    // then says why.
    virtual bool open(const QString &path) = 0;
    // Applies the link settings: 38400 baud, 8N1, no handshake, raw bytes.
    virtual bool configure() = 0;
    // Drops whatever the device sent and nobody has read yet, so that the
    // next read sees only the answer to the next request.
    virtual void purgeInput() {}
    // Writes one whole frame; the outcome is known before it returns.
    virtual bool writeFrame(const char *data, int size) = 0;
    // The image whose data frames come next, and its SHA-256: a port that
    // keeps a record of what it sends (a trace) checks each frame against
    // it instead of hashing the frames as they go.
    virtual void contentFollows(const QByteArray &content, const QByteArray &sha256)
    {
        Q_UNUSED(content)
        Q_UNUSED(sha256)
    }
    // What became of the frames written so far (see drainOutput()).
    enum class Drain {
        Empty, // the device has taken every byte
        Full,  // bytes were still waiting when the time ran out, or the wait was abandoned
        Gone,  // the port went away (hung up) before its queue was seen empty
    };
    // Waits, within the write time-out, until everything written has left
    // the output queue for the device. A written frame is not a frame the
    // device took: a USB serial driver holds some 20 kB of them.
    virtual Drain drainOutput() = 0;
    // Reads up to `n` bytes, waiting at most `timeoutMs` in all. Returns the
    // number of bytes read (fewer when the time ran out), -1 when the port
    // is not open or fails before any byte arrived.
    virtual qint64 read(char *buf, qint64 n, int timeoutMs) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The open port's descriptor, to wait on for the device going away; -1
    // when closed or where there is none.
    virtual int handle() const { return -1; }

    void setWaitSlice(WaitSlice slice) { m_waitSlice = std::move(slice); }

    // Why the last open failed, in words for a person; empty after an open
    // that worked.
    QString openError() const { return m_openError; }
    // Whether the last open failed for want of access rights.
    bool openDenied() const { return m_openDenied; }
    // Whether the last open failed because another program holds the port.
    bool openBusy() const { return m_openBusy; }

protected:
    // False when the owner abandons the wait.
    bool waitSlice() { return !m_waitSlice || m_waitSlice(); }
    enum class OpenFailure { Other, Denied, Busy };
    void setOpenError(const QString &error, OpenFailure failure = OpenFailure::Other)
    {
        m_openError = error;
        m_openDenied = failure == OpenFailure::Denied;
        m_openBusy = failure == OpenFailure::Busy;
    }

private:
    WaitSlice m_waitSlice;
    QString m_openError;
    bool m_openDenied = false;
    bool m_openBusy = false;
};

} // namespace corvane
