#include "trace/TracingSerialTransport.h"

#include "device/DeviceProtocol.h"
#include "trace/Trace.h"

#include <QFileInfo>

#include <cstring>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

bool isKindLetter(char c)
{
    const auto u = static_cast<std::uint8_t>(c);
    return u == proto::kKindSound || u == proto::kKindDatabase || u == proto::kKindFirmware;
}

bool isClosingMarker(const char *frame)
{
    return static_cast<std::uint8_t>(frame[1]) == proto::kClosingMarker
        && static_cast<std::uint8_t>(frame[2]) == proto::kClosingMarker
        && static_cast<std::uint8_t>(frame[3]) == proto::kClosingMarker;
}

int frameNumber(const char *frame)
{
    return static_cast<std::uint8_t>(frame[2]) << 8 | static_cast<std::uint8_t>(frame[3]);
}

// A frame up to its last byte that is not zero: the rest of the 64 are.
QByteArrayView withoutZeroTail(const char *data, int size)
{
    int end = size;
    while (end > 0 && data[end - 1] == 0)
        --end;
    return QByteArrayView(data, end);
}

const char *drainName(SerialTransport::Drain drain)
{
    switch (drain) {
    case SerialTransport::Drain::Empty:
        return "empty";
    case SerialTransport::Drain::Full:
        return "full";
    case SerialTransport::Drain::Gone:
        return "gone";
    }
    return "?";
}

} // namespace

TracingSerialTransport::TracingSerialTransport(std::unique_ptr<SerialTransport> inner, Trace &trace)
    : m_inner(std::move(inner))
    , m_trace(trace)
{
    // The waits inside are the owner's waits: they pump and stop as it says.
    m_inner->setWaitSlice([this] { return waitSlice(); });
}

TracingSerialTransport::~TracingSerialTransport()
{
    endDataRun();
}

bool TracingSerialTransport::open(const QString &path)
{
    endDataRun();
    const qint64 t = m_trace.now();
    const bool ok = m_inner->open(path);
    setOpenError(m_inner->openError(), m_inner->openDenied() ? OpenFailure::Denied
                                       : m_inner->openBusy() ? OpenFailure::Busy
                                                             : OpenFailure::Other);
    TraceLine line(t, "open");
    line.text("port", path).flag("ok", ok);
    // Whether the port was there at all: a replay unplugs where it was not.
    if (!ok)
        line.text("error", m_inner->openError()).flag("exists", QFileInfo::exists(path));
    m_trace.write(line);
    return ok;
}

bool TracingSerialTransport::configure()
{
    endDataRun();
    const bool ok = m_inner->configure();
    TraceLine line(m_trace.now(), "configure");
    m_trace.write(line.flag("ok", ok));
    return ok;
}

void TracingSerialTransport::purgeInput()
{
    endDataRun();
    // What the purge drops, the detector did say: read it first (without
    // waiting), so that the trace and a replay of it hold it too.
    const qint64 t = m_trace.now();
    QByteArray pending;
    char buffer[256];
    for (qint64 got; m_inner->isOpen() && (got = m_inner->read(buffer, sizeof buffer, 0)) > 0;) {
        pending.append(buffer, got);
        // A board that streams without end must not keep us here.
        if (pending.size() >= 4096)
            break;
    }
    if (!pending.isEmpty()) {
        TraceLine line(t, "in");
        line.number("asked", 0).number("got", pending.size()).number("us", 0).hex("hex", pending).flag("dropped", true);
        m_trace.write(line);
    }
    m_inner->purgeInput();
}

bool TracingSerialTransport::writeFrame(const char *data, int size)
{
    const bool dataFrame = size == proto::kFrameSize && isKindLetter(data[0]) && !isClosingMarker(data);
    if (!dataFrame) {
        if (size == proto::kFrameSize && isKindLetter(data[0]))
            endDataRun(data);
        else
            endDataRun();
        const qint64 t = m_trace.now();
        const bool ok = m_inner->writeFrame(data, size);
        traceFrame(t, data, size, ok, true);
        return ok;
    }

    // The hot path, once per 64 bytes of an image: no clock, no output, and
    // while the frames carry the announced content, a compare, not a hash.
    if (m_run.frames > 0 && (m_run.kind != data[0] || m_run.byte1 != data[1]))
        endDataRun();
    if (!m_inner->writeFrame(data, size)) {
        endDataRun();
        traceFrame(m_trace.now(), data, size, false, false);
        return false;
    }
    if (m_run.frames == 0) {
        m_run.startedAt = m_trace.now();
        m_run.kind = data[0];
        m_run.byte1 = data[1];
        m_run.numbering = frameNumber(data) == 1;
        m_run.announced = !m_content.isEmpty() && m_run.numbering;
        std::memcpy(m_run.first.data(), data, proto::kFrameSize);
    } else if (frameNumber(data) != ((m_run.frames + 1) & 0xFFFF)) {
        m_run.numbering = false;
        if (m_run.announced)
            leaveAnnounced();
    }
    if (m_run.announced) {
        const qint64 at = qint64(m_run.frames) * proto::kPayloadSize;
        const qint64 carried = qMin<qint64>(proto::kPayloadSize, m_content.size() - at);
        static constexpr char kZeros[proto::kPayloadSize] = {};
        const char *payload = data + proto::kHeaderSize;
        if (carried <= 0 || std::memcmp(payload, m_content.constData() + at, size_t(carried)) != 0
            || std::memcmp(payload + carried, kZeros, size_t(proto::kPayloadSize - carried)) != 0)
            leaveAnnounced();
    }
    if (!m_run.announced) {
        if (m_run.frames > 0)
            m_run.content.addData(QByteArrayView(m_run.last.data() + proto::kHeaderSize, proto::kPayloadSize));
        std::memcpy(m_run.last.data(), data, proto::kFrameSize);
    }
    ++m_run.frames;
    return true;
}

void TracingSerialTransport::traceFrame(qint64 startedAt, const char *data, int size, bool ok, bool timed)
{
    TraceLine line(startedAt, "out");
    line.number("size", size).hex("hex", withoutZeroTail(data, size)).flag("ok", ok);
    // A failed write tells how long it waited for the detector to read: a
    // port that hung up fails at once, one the detector stopped reading
    // after the write time-out. (Not known of a data frame: the clock is
    // not read before each.)
    if (!ok && timed)
        line.number("us", m_trace.now() - startedAt);
    m_trace.write(line);
}

void TracingSerialTransport::contentFollows(const QByteArray &content, const QByteArray &sha256)
{
    endDataRun();
    // Shared, not copied: the caller holds it whole until its frames are out.
    m_content = content;
    m_contentSha256 = sha256;
    m_inner->contentFollows(content, sha256);
}

void TracingSerialTransport::leaveAnnounced()
{
    // What the frames before this one carried was the content's beginning.
    m_run.announced = false;
    const qint64 before = qint64(m_run.frames) * proto::kPayloadSize;
    if (m_run.frames > 0) {
        m_run.content.addData(QByteArrayView(m_content).first(before - proto::kPayloadSize));
        // The frame before this one, as it went out.
        std::memcpy(m_run.last.data(), m_run.first.data(), proto::kHeaderSize);
        m_run.last[2] = char((m_run.frames >> 8) & 0xFF);
        m_run.last[3] = char(m_run.frames & 0xFF);
        std::memcpy(m_run.last.data() + proto::kHeaderSize, m_content.constData() + before - proto::kPayloadSize,
                    proto::kPayloadSize);
    }
}

void TracingSerialTransport::endDataRun(const char *closing)
{
    if (m_run.frames == 0) {
        m_content.clear();
        return;
    }
    qint64 bytes = 0;
    QByteArray sha256;
    if (m_run.announced) {
        // Every frame carried the content where it belongs: the frames are
        // its beginning (all of it, when the image went out whole).
        bytes = qMin<qint64>(qint64(m_run.frames) * proto::kPayloadSize, m_content.size());
        sha256 = bytes == m_content.size() ? m_contentSha256 : Sha256::hash(QByteArrayView(m_content).first(bytes));
        std::memcpy(m_run.last.data(), m_run.first.data(), proto::kHeaderSize);
        m_run.last[2] = char((m_run.frames >> 8) & 0xFF);
        m_run.last[3] = char(m_run.frames & 0xFF);
        const qint64 lastAt = qint64(m_run.frames - 1) * proto::kPayloadSize;
        std::memset(m_run.last.data() + proto::kHeaderSize, 0, proto::kPayloadSize);
        std::memcpy(m_run.last.data() + proto::kHeaderSize, m_content.constData() + lastAt, size_t(bytes - lastAt));
    } else {
        // The last frame carries the image's tail and zeros after it; the
        // closing packet of the same kind says how long the image was.
        qint64 lastBytes = proto::kPayloadSize;
        if (closing && closing[0] == m_run.kind) {
            const qint64 length = qint64(static_cast<std::uint8_t>(closing[4])) << 24
                                | qint64(static_cast<std::uint8_t>(closing[5])) << 16
                                | qint64(static_cast<std::uint8_t>(closing[6])) << 8
                                | static_cast<std::uint8_t>(closing[7]);
            const qint64 before = qint64(m_run.frames - 1) * proto::kPayloadSize;
            if (length > before && length <= before + proto::kPayloadSize)
                lastBytes = length - before;
        }
        m_run.content.addData(QByteArrayView(m_run.last.data() + proto::kHeaderSize, lastBytes));
        bytes = qint64(m_run.frames - 1) * proto::kPayloadSize + lastBytes;
        sha256 = m_run.content.result();
    }
    const qint64 now = m_trace.now();
    TraceLine line(m_run.startedAt, "data");
    line.text("kind", QString(QLatin1Char(m_run.kind)))
        .number("byte1", static_cast<std::uint8_t>(m_run.byte1))
        .number("frames", m_run.frames)
        .number("bytes", bytes)
        .hex("sha256", sha256)
        .flag("numbering", m_run.numbering)
        .hex("first", withoutZeroTail(m_run.first.data(), proto::kFrameSize))
        .hex("last", withoutZeroTail(m_run.last.data(), proto::kFrameSize))
        .number("us", now - m_run.startedAt);
    m_trace.write(line);
    m_run.frames = 0;
    m_run.announced = false;
    m_content.clear();
}

SerialTransport::Drain TracingSerialTransport::drainOutput()
{
    endDataRun();
    const qint64 t = m_trace.now();
    const Drain drain = m_inner->drainOutput();
    TraceLine line(t, "drain");
    line.text("result", QString::fromLatin1(drainName(drain))).number("us", m_trace.now() - t);
    m_trace.write(line);
    return drain;
}

qint64 TracingSerialTransport::read(char *buf, qint64 n, int timeoutMs)
{
    endDataRun();
    const qint64 t = m_trace.now();
    const qint64 got = m_inner->read(buf, n, timeoutMs);
    TraceLine line(t, "in");
    line.number("asked", n).number("got", got).number("us", m_trace.now() - t).hex("hex", QByteArrayView(buf, qMax<qint64>(got, 0)));
    m_trace.write(line);
    return got;
}

void TracingSerialTransport::close()
{
    endDataRun();
    const bool wasOpen = m_inner->isOpen();
    m_inner->close();
    if (wasOpen) {
        TraceLine line(m_trace.now(), "close");
        m_trace.write(line);
    }
}

TracingPortEnumerator::TracingPortEnumerator(std::unique_ptr<PortEnumerator> inner, Trace &trace)
    : m_inner(std::move(inner))
    , m_trace(trace)
{
}

QList<PortRecord> TracingPortEnumerator::enumerate() const
{
    QList<PortRecord> records = m_inner->enumerate();
    // The watch asks every second: only a change is news.
    if (m_last && *m_last == records)
        return records;
    m_last = records;
    QByteArray list = "[";
    for (const PortRecord &record : records) {
        if (list.size() > 1)
            list += ',';
        list += "{\"path\":" + jsonString(record.portPath) + ",\"id\":" + jsonString(record.hardwareId) + '}';
    }
    list += ']';
    TraceLine line(m_trace.now(), "ports");
    m_trace.write(line.raw("ports", list));
    return records;
}

} // namespace corvane
