#include "ReplayScript.h"

#include "device/DeviceProtocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::sim {

namespace {

// A failed write that waited this long found the detector not reading; one
// that failed sooner found the port gone.
constexpr qint64 kStallUs = 1000000;

std::optional<QByteArray> strictHex(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QByteArray text = value.toString().toLatin1();
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text);
}

// A frame as the trace writes it: its bytes up to the last that is not
// zero, and its size.
std::optional<QByteArray> frameOf(const QJsonValue &hex, qint64 size)
{
    std::optional<QByteArray> bytes = strictHex(hex);
    if (!bytes || bytes->size() > size || size > 4096)
        return std::nullopt;
    bytes->append(QByteArray(size - bytes->size(), '\0'));
    return bytes;
}

// A whole number the trace holds; `otherwise` for anything else, a number
// past what 64 bits hold among them.
qint64 integer(const QJsonObject &o, const char *key, qint64 otherwise = 0)
{
    const QJsonValue value = o.value(QLatin1StringView(key));
    if (!value.isDouble())
        return otherwise;
    const double number = value.toDouble();
    return number >= -9.0e18 && number <= 9.0e18 ? qint64(number) : otherwise;
}

} // namespace

QString describeFrame(const QByteArray &frame)
{
    if (frame.size() == proto::kFrameSize) {
        const auto kind = static_cast<std::uint8_t>(frame[0]);
        const bool transfer = kind == proto::kKindSound || kind == proto::kKindDatabase || kind == proto::kKindFirmware;
        const bool closing = static_cast<std::uint8_t>(frame[1]) == proto::kClosingMarker
                             && static_cast<std::uint8_t>(frame[2]) == proto::kClosingMarker
                             && static_cast<std::uint8_t>(frame[3]) == proto::kClosingMarker;
        if (frame.startsWith(QByteArrayView(proto::kInfoRequest, 4)) && frame.count('\0') == proto::kFrameSize - 4)
            return QStringLiteral("info request");
        if (transfer && closing) {
            const quint32 length = quint32(static_cast<std::uint8_t>(frame[4])) << 24
                                 | quint32(static_cast<std::uint8_t>(frame[5])) << 16
                                 | quint32(static_cast<std::uint8_t>(frame[6])) << 8 | static_cast<std::uint8_t>(frame[7]);
            return QStringLiteral("closing frame %1, length %2").arg(QLatin1Char(char(kind))).arg(length);
        }
        if (transfer) {
            return QStringLiteral("data frame %1 %2 #%3")
                .arg(QLatin1Char(char(kind)))
                .arg(static_cast<std::uint8_t>(frame[1]), 2, 16, QLatin1Char('0'))
                .arg(static_cast<std::uint8_t>(frame[2]) << 8 | static_cast<std::uint8_t>(frame[3]));
        }
    }
    QByteArray hex = frame.toHex();
    while (hex.endsWith("00"))
        hex.chop(2);
    return QStringLiteral("%1 bytes %2%3")
        .arg(frame.size())
        .arg(QString::fromLatin1(hex))
        .arg(hex.size() < 2 * frame.size() ? QStringLiteral("...(zeros)") : QString());
}

std::optional<ReplayScript> parseReplayScript(const QByteArray &trace, const QString &port, QString *error)
{
    QList<QByteArray> lines = trace.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const auto fail = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    if (lines.isEmpty())
        return fail(QStringLiteral("the trace is empty"));
    const QJsonObject head = QJsonDocument::fromJson(lines.first()).object();
    if (head.value(QStringLiteral("format")).toString() != QStringLiteral("corvane-trace"))
        return fail(QStringLiteral("not a trace of corvane-cli or corvane-updater (its first line names no "
                                   "\"corvane-trace\" format)"));
    if (integer(head, "version") != kTraceVersion)
        return fail(QStringLiteral("the trace is of format version %1; this simulator reads version %2")
                        .arg(integer(head, "version"))
                        .arg(kTraceVersion));

    // The port played: the one named, else the first the trace opens.
    QString chosen = port;
    QList<QJsonObject> events;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(lines.at(i), &parseError);
        if (!document.isObject()) {
            // The program ended in the middle of its last line.
            if (i == lines.size() - 1)
                break;
            return fail(QStringLiteral("line %1 is no JSON object: %2").arg(i + 1).arg(parseError.errorString()));
        }
        QJsonObject event = document.object();
        event.insert(QStringLiteral("#line"), int(i + 1));
        events.append(event);
        if (chosen.isEmpty() && event.value(QStringLiteral("ev")).toString() == QStringLiteral("open"))
            chosen = event.value(QStringLiteral("port")).toString();
    }
    if (chosen.isEmpty())
        return fail(QStringLiteral("the trace never opens a port"));

    ReplayScript script;
    script.port = chosen;
    QString current;       // the port the exchanges go to now
    bool opened = false;   // the chosen port was opened in the trace
    bool known = false;    // whether it is known yet to be there or not
    bool plugged = true;
    bool stalled = false;
    qint64 lastEnd = 0;    // when the last exchange on the port ended
    int lastSay = -1;      // the step of what the last read took, if it had all it asked for
    const auto evidence = [&](bool present, int line, qint64 at) {
        if (!known) {
            known = true;
            script.pluggedAtStart = present;
            plugged = present;
            return;
        }
        if (present == plugged)
            return;
        plugged = present;
        stalled = false;
        // What a plug held goes with it.
        lastSay = -1;
        ReplayStep step;
        step.kind = present ? ReplayStep::Kind::PlugIn : ReplayStep::Kind::Unplug;
        step.line = line;
        step.at = at;
        script.steps.append(step);
    };

    for (const QJsonObject &event : events) {
        const QString ev = event.value(QStringLiteral("ev")).toString();
        const int line = event.value(QStringLiteral("#line")).toInt();
        const qint64 t = integer(event, "t");
        const auto bad = [&](const char *what) {
            return fail(QStringLiteral("line %1: %2").arg(line).arg(QLatin1StringView(what)));
        };
        if (ev == QStringLiteral("ports")) {
            bool present = false;
            for (const QJsonValue &record : event.value(QStringLiteral("ports")).toArray())
                present = present || record.toObject().value(QStringLiteral("path")).toString() == chosen;
            evidence(present, line, t);
            continue;
        }
        if (ev == QStringLiteral("open")) {
            current = event.value(QStringLiteral("port")).toString();
            if (current != chosen) {
                if (!script.otherPorts.contains(current))
                    script.otherPorts.append(current);
                continue;
            }
            opened = true;
            if (event.value(QStringLiteral("ok")).toBool())
                evidence(true, line, t);
            else if (event.value(QStringLiteral("exists")) == QJsonValue(false))
                evidence(false, line, t);
            lastEnd = t;
            continue;
        }
        if (current != chosen)
            continue;
        ReplayStep step;
        step.line = line;
        step.at = t;
        if (ev == QStringLiteral("out")) {
            const std::optional<QByteArray> frame = frameOf(event.value(QStringLiteral("hex")), integer(event, "size", -1));
            if (!frame)
                return bad("an \"out\" event without its frame");
            if (event.value(QStringLiteral("ok")).toBool()) {
                step.kind = ReplayStep::Kind::Expect;
                step.bytes = *frame;
                script.steps.append(step);
            } else if (integer(event, "us") >= kStallUs) {
                // A port already gone cannot stop reading.
                if (!stalled && plugged) {
                    stalled = true;
                    step.kind = ReplayStep::Kind::Stall;
                    script.steps.append(step);
                }
            } else {
                evidence(false, line, t);
            }
            lastEnd = t;
        } else if (ev == QStringLiteral("data")) {
            const std::optional<QByteArray> sha = strictHex(event.value(QStringLiteral("sha256")));
            const std::optional<QByteArray> first = frameOf(event.value(QStringLiteral("first")), proto::kFrameSize);
            const std::optional<QByteArray> last = frameOf(event.value(QStringLiteral("last")), proto::kFrameSize);
            step.kind = ReplayStep::Kind::ExpectData;
            const QByteArray kind = event.value(QStringLiteral("kind")).toString().toLatin1();
            step.dataKind = kind.size() == 1 ? kind.front() : char(0);
            step.byte1 = int(integer(event, "byte1"));
            step.frames = integer(event, "frames");
            step.length = integer(event, "bytes");
            step.endsAt = t + integer(event, "us");
            if (!sha || sha->size() != 32 || !first || !last || step.frames < 1
                || step.length <= (step.frames - 1) * proto::kPayloadSize
                || step.length > step.frames * proto::kPayloadSize)
                return bad("a \"data\" event without its count, length, frames or SHA-256");
            step.sha256 = *sha;
            step.first = *first;
            step.last = *last;
            script.steps.append(step);
            lastEnd = step.endsAt;
        } else if (ev == QStringLiteral("in")) {
            const qint64 got = integer(event, "got", -1);
            const qint64 asked = integer(event, "asked");
            const qint64 waited = integer(event, "us");
            if (got < 0) {
                evidence(false, line, t);
                lastEnd = t;
                continue;
            }
            const std::optional<QByteArray> bytes = strictHex(event.value(QStringLiteral("hex")));
            if (!bytes || bytes->size() != got)
                return bad("an \"in\" event whose bytes do not match its count");
            if (got > 0) {
                step.kind = ReplayStep::Kind::Say;
                step.bytes = *bytes;
                if (event.value(QStringLiteral("dropped")).toBool() && lastSay >= 0) {
                    // Dropped by a purge, after a read that had all it asked
                    // for: they came with what that read took (the rest of a
                    // whole USB packet, a status byte) or after it, and stayed
                    // until the purge, whatever went out meanwhile. Said in
                    // one piece with it, as a device sends a packet.
                    script.steps[lastSay].bytes += step.bytes;
                } else if (event.value(QStringLiteral("dropped")).toBool()) {
                    // Before any read of this plug: they came between the
                    // last exchange and the purge.
                    step.at = lastEnd + (t - lastEnd) / 2;
                    script.steps.append(step);
                } else {
                    if (got == asked)
                        // The read ended once they were all there.
                        step.at = t + waited;
                    script.steps.append(step);
                    // Only a read that had all it asked for left the rest
                    // unread; after a short one, later bytes came later.
                    lastSay = got == asked ? int(script.steps.size()) - 1 : -1;
                }
            } else if (!event.value(QStringLiteral("dropped")).toBool()) {
                // A read that got nothing: what comes later came after it.
                lastSay = -1;
            }
            lastEnd = t + waited;
        } else if (ev == QStringLiteral("drain")) {
            const QString result = event.value(QStringLiteral("result")).toString();
            if (result == QStringLiteral("gone")) {
                evidence(false, line, t);
            } else if (result == QStringLiteral("full") && !stalled && plugged) {
                stalled = true;
                step.kind = ReplayStep::Kind::Stall;
                script.steps.append(step);
            }
            lastEnd = t + integer(event, "us");
        }
    }
    if (!opened)
        return fail(QStringLiteral("the trace never opens %1").arg(chosen));
    return script;
}

std::optional<ReplayScript> loadReplayScript(const QString &path, const QString &port, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the trace %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A trace of a whole day in the window is some megabytes; a file of
    // gigabytes is no trace.
    constexpr qint64 kLargestTrace = 256 << 20;
    if (file.size() > kLargestTrace) {
        *error = QStringLiteral("%1 is larger than a trace can be (%2 bytes)").arg(path).arg(file.size());
        return std::nullopt;
    }
    std::optional<ReplayScript> script = parseReplayScript(file.readAll(), port, error);
    if (!script)
        *error = QStringLiteral("%1: %2").arg(path, *error);
    return script;
}

} // namespace corvane::sim
