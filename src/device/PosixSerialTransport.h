#pragma once

#include "device/SerialTransport.h"

namespace corvane {

// A tty opened with open(2) and set up with termios.
class PosixSerialTransport : public SerialTransport
{
public:
    // How long one frame may wait for room in the output queue before the
    // write counts as failed: a stalled detector must not freeze the window.
    static constexpr int kDefaultWriteTimeoutMs = 5000;

    explicit PosixSerialTransport(int writeTimeoutMs = kDefaultWriteTimeoutMs);
    ~PosixSerialTransport() override;
    PosixSerialTransport(const PosixSerialTransport &) = delete;
    PosixSerialTransport &operator=(const PosixSerialTransport &) = delete;

    bool open(const QString &path) override;
    bool configure() override;
    bool writeFrame(const char *data, int size) override;
    qint64 read(char *buf, qint64 n, int timeoutMs) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }

    int fileDescriptor() const { return m_fd; }

private:
    int m_fd = -1;
    int m_writeTimeoutMs;
};

} // namespace corvane
