#include "device/Transfer.h"

#include "common/AppTexts.h"
#include "common/Frontend.h"
#include "common/Sha256.h"
#include "device/DeviceProtocol.h"
#include "device/SerialTransport.h"

#include <QElapsedTimer>

#include <cstring>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The window repaints and takes input this often during a transfer. Pumping
// after every packet would cost more than the packet itself.
constexpr qint64 kPumpIntervalMs = 20;

} // namespace

void makeDataPacket(DevicePacket &packet, std::uint8_t kind, std::uint8_t byte1, std::uint32_t number,
                    const char *content, int count)
{
    auto &frame = packet.bytes;
    frame.fill(0);
    frame[0] = char(kind);
    frame[1] = char(byte1);
    frame[2] = char((number >> 8) & 0xFF);
    frame[3] = char(number & 0xFF);
    std::memcpy(frame.data() + proto::kHeaderSize, content, size_t(count));
}

DevicePacket makeClosingPacket(std::uint8_t kind, std::uint32_t length)
{
    DevicePacket packet;
    auto &frame = packet.bytes;
    frame[0] = char(kind);
    frame[1] = frame[2] = frame[3] = char(proto::kClosingMarker);
    frame[4] = char((length >> 24) & 0xFF);
    frame[5] = char((length >> 16) & 0xFF);
    frame[6] = char((length >> 8) & 0xFF);
    frame[7] = char(length & 0xFF);
    return packet;
}

TransferResult TransferBlock(SerialTransport &port, Frontend &frontend, const QByteArray &content,
                             std::uint8_t kind, std::uint8_t byte1, const QString &dataFailureText)
{
    const qsizetype length = content.size();
    frontend.progressSetRange(0, int(length / proto::kPayloadSize));
    frontend.progressSetPosition(0);
    frontend.progressUnits(length, proto::kPayloadSize);
    frontend.progressShow();

    TransferResult result;
    result.data = true;
    // Hashed once, whole (a few milliseconds for the largest database):
    // the history needs it, and a trace need not hash every frame.
    result.sha256 = Sha256::hash(content);
    port.contentFollows(content, result.sha256);
    DevicePacket frame;
    std::uint32_t number = 1;
    QElapsedTimer sincePump;
    sincePump.start();
    for (qsizetype at = 0; at < length; at += proto::kPayloadSize) {
        const int count = int(qMin<qsizetype>(proto::kPayloadSize, length - at));
        makeDataPacket(frame, kind, byte1, number, content.constData() + at, count);
        if (!port.writeFrame(frame.data(), proto::kFrameSize)) {
            frontend.messageBox(dataFailureText, DeviceTexts::tr("Ошибка"), Frontend::Icon::Error);
            result.data = false;
            break;
        }
        ++number;
        frontend.progressStep();
        // The clock is read every 16th packet (about 1 kB) only: per packet it
        // would cost more than building the frame.
        if ((number & 15) == 0 && sincePump.hasExpired(kPumpIntervalMs)) {
            frontend.pumpEvents();
            sincePump.restart();
        }
    }
    frontend.progressHide();

    const DevicePacket closing = makeClosingPacket(kind, std::uint32_t(length));
    result.closing = port.writeFrame(closing.data(), proto::kFrameSize);
    if (!result.data || !result.closing)
        return result;
    // Written is not yet taken: the tail of the image may still wait in the
    // driver's queue for a detector that has stopped reading.
    switch (port.drainOutput()) {
    case SerialTransport::Drain::Empty:
        break;
    case SerialTransport::Drain::Gone:
        result.closing = false;
        result.gone = true;
        break;
    case SerialTransport::Drain::Full:
        result.closing = false;
        frontend.messageBox(dataFailureText, DeviceTexts::tr("Ошибка"), Frontend::Icon::Error);
        break;
    }
    return result;
}

} // namespace corvane
