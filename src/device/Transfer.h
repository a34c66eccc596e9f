#pragma once

#include "device/DevicePacket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace corvane {

class Frontend;
class SerialTransport;

// Data packet k of a transfer: kind letter, byte 1, the packet number's low
// 16 bits (high byte first), up to 60 content bytes, zeros after them.
void makeDataPacket(DevicePacket &packet, std::uint8_t kind, std::uint8_t byte1, std::uint32_t number,
                    const char *content, int count);
// The closing packet: kind letter, FF FF FF, the whole length high byte first.
DevicePacket makeClosingPacket(std::uint8_t kind, std::uint32_t length);

struct TransferResult
{
    bool data = false;    // every data packet was written
    // The closing packet was written; after whole data, also that the
    // port's output queue then emptied: the detector took every byte.
    bool closing = false;
    // After whole data and the closing packet, the port went away before
    // its queue was seen empty (a detector restarting once it has its
    // image, or one pulled out): whether it took everything is not known.
    bool gone = false;
    // The SHA-256 of the whole content: the history records it, a trace
    // checks the frames against it.
    QByteArray sha256;

    // Everything went out, and the detector may have it: what to confirm.
    bool wentOut() const { return data && (closing || gone); }
};

// Streams content held whole in memory into the detector: one 64-byte frame
// per packet, then the closing packet, also after a failed data packet (with
// the full length). The progress bar shows how far it has come. The caller
// holds the operation guard, which keeps everything else off the port until
// the closing packet has gone over the connection that carried the data. A
// data packet that cannot be written shows
// `dataFailureText` once and ends the data packets; so does an output
// queue that does not empty within the write time-out after the closing
// packet. The port must have been opened and configured by the caller.
TransferResult TransferBlock(SerialTransport &port, Frontend &frontend, const QByteArray &content,
                             std::uint8_t kind, std::uint8_t byte1, const QString &dataFailureText);

} // namespace corvane
