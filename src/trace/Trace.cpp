/*
 * Builds events as JSON text and writes them line by line to a file descriptor that Trace owns. A
 * TraceLine puts each field straight into its buffer and is used up by finish, which Trace::write
 * calls. Trace::start opens the file and writes the head line before it hands out the object. The
 * first write that fails closes the descriptor and sets it to -1, and later writes do nothing.
 */
#include "trace/Trace.h"

#include "common/OwnFiles.h"
#include "ProgramVersionConfig.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendEscaped(QByteArray &out, QByteArrayView utf8)
{
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test
        // below for a control character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

QByteArray jsonString(QStringView value)
{
    QByteArray out;
    appendEscaped(out, value.toUtf8());
    return out;
}

// The object stays open until finish. The event name, like the names given to key, goes in
// unescaped, so it must hold no quote, backslash or control character.
TraceLine::TraceLine(qint64 micros, const char *event)
{
    m_text.reserve(160);
    m_text += "{\"t\":";
    m_text += QByteArray::number(micros);
    m_text += ",\"ev\":\"";
    m_text += event;
    m_text += '"';
}

// The constructor has already written two fields, so a leading comma is right for every name added
// here.
void TraceLine::key(const char *name)
{
    m_text += ",\"";
    m_text += name;
    m_text += "\":";
}

TraceLine &TraceLine::number(const char *name, qint64 value)
{
    key(name);
    m_text += QByteArray::number(value);
    return *this;
}

TraceLine &TraceLine::flag(const char *name, bool value)
{
    key(name);
    m_text += value ? "true" : "false";
    return *this;
}

TraceLine &TraceLine::text(const char *name, QStringView value)
{
    key(name);
    appendEscaped(m_text, value.toUtf8());
    return *this;
}

TraceLine &TraceLine::latin1(const char *name, QByteArrayView value)
{
    return text(name, QString::fromLatin1(value));
}

TraceLine &TraceLine::hex(const char *name, QByteArrayView bytes)
{
    key(name);
    m_text += '"';
    const qsizetype at = m_text.size();
    // Two digits a byte, 0x4F giving 4f. The pointer is taken after the resize, which may move the
    // buffer.
    m_text.resize(at + 2 * bytes.size());
    char *out = m_text.data() + at;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        *out++ = kHexDigits[u >> 4];
        *out++ = kHexDigits[u & 15];
    }
    m_text += '"';
    return *this;
}

// Nothing is checked: the value must be whole JSON without line breaks, or the event no longer
// reads as one line.
TraceLine &TraceLine::raw(const char *name, QByteArrayView json)
{
    key(name);
    m_text += json;
    return *this;
}

QByteArray TraceLine::finish()
{
    m_text += "}\n";
    return std::move(m_text);
}

std::unique_ptr<Trace> Trace::start(const QString &path, const QString &program, QString &why)
{
    const int fd = openOwnFile(path, O_TRUNC, why);
    if (fd < 0) {
        why = u"%1: %2"_s.arg(path, why);
        return nullptr;
    }
    // From here the object owns the descriptor, so the failure return below closes it too.
    std::unique_ptr<Trace> trace(new Trace(fd, path));
    QByteArray head = "{\"format\":\"";
    head += kFormat;
    head += "\",\"version\":" + QByteArray::number(kVersion);
    head += ",\"program\":" + jsonString(program);
    head += ",\"programVersion\":\"" CORVANE_VERSION_STRING "\"";
    head += ",\"started\":" + jsonString(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    head += ",\"qt\":\"";
    head += qVersion();
    head += "\"}\n";
    if (!writeAllTo(fd, head.constData(), head.size())) {
        why = u"%1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return trace;
}

Trace::Trace(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path))
{
    m_clock.start();
}

Trace::~Trace()
{
    // After a failed write the descriptor is already closed, and its number may by then belong to
    // another file.
    if (m_fd >= 0)
        ::close(m_fd);
}

void Trace::write(TraceLine &line)
{
    if (m_fd < 0)
        return;
    const QByteArray text = line.finish();
    if (writeAllTo(m_fd, text.constData(), text.size()))
        return;
    // Read before the close, which may change errno.
    m_error = u"%1: %2"_s.arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(m_fd);
    // Set before the notice is called, so a notice that writes to this trace returns at once
    // instead of failing again.
    m_fd = -1;
    if (m_notice)
        m_notice(m_error);
}

} // namespace corvane
