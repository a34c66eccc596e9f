/*
 * Turns what the simulator observes into JSON text and appends it to a file. The free functions
 * each assemble one object through JsonLine, whose add calls write straight into a growing buffer,
 * so the order of the calls is the order of the keys. They return the text without a newline;
 * Journal::write() adds it, and that newline is what tells a reader the line is whole.
 */
#include "Journal.h"

#include "device/DeviceProtocol.h"

#include <QCryptographicHash>

namespace corvane::sim {

// The buffer starts as a lone brace, so a size of 1 means no key yet and no comma. The name is
// copied without escaping and must therefore contain no quote, backslash or control character.
void JsonLine::key(const char *key)
{
    if (m_text.size() > 1)
        m_text += ',';
    m_text += '"';
    m_text += key;
    m_text += "\":";
}

JsonLine &JsonLine::add(const char *name, std::int64_t value)
{
    key(name);
    m_text += QByteArray::number(qlonglong(value));
    return *this;
}

JsonLine &JsonLine::add(const char *name, bool value)
{
    key(name);
    m_text += value ? "true" : "false";
    return *this;
}

JsonLine &JsonLine::add(const char *name, const QString &value)
{
    key(name);
    m_text += '"';
    for (const char c : value.toUtf8()) {
        // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and pass
        // for control characters below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            m_text += '\\';
            m_text += c;
        } else if (u < 0x20) {
            m_text += "\\u00";
            m_text += QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            m_text += c;
        }
    }
    m_text += '"';
    return *this;
}

JsonLine &JsonLine::addNull(const char *name)
{
    key(name);
    m_text += "null";
    return *this;
}

QByteArray infoLine(bool answered, int bytes, bool paddingOk)
{
    return JsonLine()
        .add("frame", QStringLiteral("info"))
        .add("answered", answered)
        .add("bytes", std::int64_t(bytes))
        .add("padding_ok", paddingOk)
        .text();
}

QByteArray unknownFrameLine(const std::uint8_t *frame)
{
    const QByteArray bytes(reinterpret_cast<const char *>(frame), proto::kFrameSize);
    return JsonLine()
        .add("frame", QStringLiteral("unknown"))
        .add("hex", QString::fromLatin1(bytes.toHex()))
        .text();
}

QByteArray transferLine(const TransferReport &report)
{
    JsonLine line;
    line.add("transfer", QString(QLatin1Char(report.kind))).add("byte1", std::int64_t(report.byte1));
    // The prompt's slot, said plainly for the one kind that has slots.
    if (static_cast<std::uint8_t>(report.kind) == proto::kKindSound)
        line.add("sound", std::int64_t(report.byte1));
    line.add("packets", report.packets);
    if (report.length)
        line.add("length", std::int64_t(*report.length));
    else
        line.addNull("length");
    return line
        .add("sha256", QString::fromLatin1(QCryptographicHash::hash(report.content, QCryptographicHash::Sha256).toHex()))
        .add("numbering_ok", report.numberingOk)
        .add("length_ok", report.lengthOk)
        .add("padding_ok", report.paddingOk)
        .add("closed", report.closed)
        .text();
}

QByteArray eventLine(const char *event, const char *detailKey, const QString &detail)
{
    JsonLine line;
    line.add("event", QString::fromLatin1(event));
    if (detailKey)
        line.add(detailKey, detail);
    return line.text();
}

bool Journal::open(const QString &path, QString *error)
{
    // Success with the file left closed, which makes each later write() do nothing.
    if (path.isEmpty())
        return true;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open journal %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void Journal::write(const QByteArray &line)
{
    if (!m_file.isOpen())
        return;
    m_file.write(line + '\n');
    // QFile buffers, so without the flush a program following the file would see lines late.
    m_file.flush();
}

} // namespace corvane::sim
