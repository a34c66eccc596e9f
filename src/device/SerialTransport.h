#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane {

// The detector's serial port as the device operations use it: opened anew by
// every operation, written one whole frame at a time, read with a time-out.
class SerialTransport
{
public:
    virtual ~SerialTransport() = default;

    // Opens the port at `path`. False when it cannot be opened.
    virtual bool open(const QString &path) = 0;
    // Applies the link settings: 38400 baud, 8N1, no handshake, raw bytes.
    virtual bool configure() = 0;
    // Writes one whole frame; the outcome is known before it returns.
    virtual bool writeFrame(const char *data, int size) = 0;
    // Reads up to `n` bytes, waiting at most `timeoutMs` in all. Returns the
    // number of bytes read (fewer when the time ran out), -1 when the port
    // is not open or fails before any byte arrived.
    virtual qint64 read(char *buf, qint64 n, int timeoutMs) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

} // namespace corvane
