#include "OtherBoard.h"

#include "SimProtocol.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace corvane::sim {

namespace {

// A few lines a second, as a GPS module or a printer board sends them.
constexpr int kChatterMs = 250;

QString frameName(FrameType type)
{
    switch (type) {
    case FrameType::Info:
        return QStringLiteral("info");
    case FrameType::Data:
        return QStringLiteral("data");
    case FrameType::Closing:
        return QStringLiteral("closing");
    case FrameType::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

OtherBoard::OtherBoard(BoardMode mode, Journal &journal, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_journal(journal)
{
    m_chatter.setInterval(kChatterMs);
    connect(&m_chatter, &QTimer::timeout, this, &OtherBoard::chatter);
}

QList<QByteArray> OtherBoard::chatterLines()
{
    // Each longer than an identification answer, as such lines are.
    return {
        QByteArrayLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"),
        QByteArrayLiteral("echo:busy: processing\r\n$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"),
        QByteArrayLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"),
        QByteArrayLiteral("ok T:21.3 /0.0 B:20.9 /0.0 @:0 B@:0\necho:Unknown command: \"info\"\n"),
    };
}

QByteArray OtherBoard::junkAnswer()
{
    static const unsigned char bytes[] = {0x00, 0x01, 0xA5, 0x5A, 0xC3, 0x3C, 0x0F, 0xF0, 0x96, 0x69, 0x11, 0x22,
                                          0x33, 0x44, 0x00, 0xFF, 0xFF, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00};
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

void OtherBoard::plugged(int master, int slave)
{
    // Raw from the start: a board talks unasked, and a port at the kernel's
    // defaults would echo its own lines back into it until a program opens
    // it (and again once that program has put the defaults back).
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        (void)::tcsetattr(slave, TCSANOW, &tio);
    }
    m_master = master;
    m_assembler.reset();
    if (m_mode == BoardMode::Chatty)
        m_chatter.start();
}

void OtherBoard::unplugged()
{
    m_chatter.stop();
    m_master = -1;
    m_assembler.reset();
}

void OtherBoard::received(const char *data, qsizetype size)
{
    // An echoing board sends back what it got as it got it, frames or not.
    if (m_mode == BoardMode::Echo)
        send(QByteArray(data, size));
    m_assembler.feed(data, size, [this](const std::uint8_t *frame) {
        onFrame(frame);
        return true;
    });
}

void OtherBoard::onFrame(const std::uint8_t *frame)
{
    const FrameType type = classifyFrame(frame);
    if (type == FrameType::Info) {
        const bool paddingOk = zeroFilled(frame, proto::kHeaderSize, proto::kFrameSize);
        int bytes = 0;
        if (m_mode == BoardMode::Echo)
            bytes = proto::kFrameSize;
        else if (m_mode == BoardMode::Junk24 && send(junkAnswer()))
            bytes = int(junkAnswer().size());
        else if (m_mode == BoardMode::Zero24 && send(QByteArray(proto::kInfoAnswerSize, '\0')))
            bytes = proto::kInfoAnswerSize;
        m_journal.write(infoLine(bytes > 0, bytes, paddingOk));
        return;
    }
    if (m_mode == BoardMode::Junk24)
        send(junkAnswer());
    const QByteArray raw(reinterpret_cast<const char *>(frame), proto::kFrameSize);
    m_journal.write(JsonLine()
                        .add("frame", frameName(type))
                        .add("hex", QString::fromLatin1(raw.toHex()))
                        .text());
}

void OtherBoard::chatter()
{
    const QList<QByteArray> lines = chatterLines();
    send(lines.at(m_nextLine));
    m_nextLine = (m_nextLine + 1) % int(lines.size());
}

bool OtherBoard::send(const QByteArray &bytes)
{
    qsizetype written = 0;
    while (m_master >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written == bytes.size();
}

} // namespace corvane::sim
