#pragma once

#include "device/SerialTransport.h"

#include <QDeadlineTimer>

#include <termios.h>

namespace corvane {

// A tty opened with open(2) and set up with termios. Only a terminal device
// counts as a port: anything else is refused before a byte is written.
class PosixSerialTransport : public SerialTransport
{
public:
    // How long one frame may wait for room in the output queue before the
    // write counts as failed.
    static constexpr int kDefaultWriteTimeoutMs = 5000;
    // Every wait is cut into slices this long, with the wait slice of the
    // owner between them.
    static constexpr int kWaitSliceMs = 10;

    explicit PosixSerialTransport(int writeTimeoutMs = kDefaultWriteTimeoutMs);
    ~PosixSerialTransport() override;
    PosixSerialTransport(const PosixSerialTransport &) = delete;
    PosixSerialTransport &operator=(const PosixSerialTransport &) = delete;

    bool open(const QString &path) override;
    bool configure() override;
    void purgeInput() override;
    bool writeFrame(const char *data, int size) override;
    Drain drainOutput() override;
    qint64 read(char *buf, qint64 n, int timeoutMs) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    int handle() const override { return m_fd; }

    int fileDescriptor() const { return m_fd; }

protected:
    // The bytes in the port's output queue (TIOCOUTQ); -1 when the port
    // cannot say (it hung up). Tests put a queue of their own here: a
    // pseudo-terminal hands bytes straight to the other side, so its queue
    // is always empty.
    virtual qint64 outputQueued() const;
    // Drops what waits in the output queue for the device (TCOFLUSH). Tests
    // see here what a close drops: a pseudo-terminal hands the bytes to its
    // other side almost at once, so that nothing there shows it reliably.
    virtual void discardOutput();

private:
    bool waitFor(short event, const QDeadlineTimer &deadline, bool *timedOut);
    bool refuse(const QString &why, OpenFailure failure = OpenFailure::Other);

    int m_fd = -1;
    int m_writeTimeoutMs;
    // The settings the port had before we opened it, put back on close.
    termios m_savedSettings{};
    bool m_haveSavedSettings = false;
    // TIOCEXCL is set on the open port: cleared again on close.
    bool m_exclusive = false;
    // Set when a write ran out of time on this port and cleared by the next
    // byte it takes: a detector that stopped reading costs one write
    // time-out, not one per frame that follows (the closing packet, the
    // identification after it, the watch's retries).
    bool m_stalled = false;
    QString m_stalledPath;
    // Set when a write on this descriptor failed or ran out of time: what it
    // left in the output queue is discarded on close. On a USB port close()
    // would otherwise wait (up to the tty's closing wait, 30 s) for a
    // detector that does not read.
    bool m_writeFailed = false;
};

} // namespace corvane
