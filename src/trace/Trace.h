#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

// One event's fields, written as JSON as they are added, in that order
// (a person reads the trace, so "t" and "ev" come first).
class TraceLine
{
public:
    TraceLine(qint64 micros, const char *event);

    TraceLine &number(const char *key, qint64 value);
    TraceLine &flag(const char *key, bool value);
    TraceLine &text(const char *key, QStringView value);
    // 8-bit text from outside (the detector, the server): each byte taken as
    // a Latin-1 character, so that nothing is lost or made up.
    TraceLine &latin1(const char *key, QByteArrayView value);
    TraceLine &hex(const char *key, QByteArrayView bytes);
    // Already JSON: an array or object made by the caller.
    TraceLine &raw(const char *key, QByteArrayView json);

    QByteArray finish();

private:
    void key(const char *name);
    QByteArray m_text;
};

// A JSON string for `value`, quotes included.
QByteArray jsonString(QStringView value);

// A trace of one run of a program: every exchange with the detector and the
// server, as JSON lines. The first line names the format and its version:
//   {"format":"corvane-trace","version":1,"program":...,"started":...}
// every later one is an event {"t":MICROSECONDS,"ev":KIND,...}, the time
// counted from that first line. A trace is a file a user sends to the
// maker's support: no password goes into it (see TracingHttpTransport).
//
// Each line goes out in one write(2): a program that crashes leaves a trace
// that ends with its last whole event.
class Trace
{
public:
    static constexpr int kVersion = 1;
    static constexpr const char *kFormat = "corvane-trace";

    // Starts a trace at `path`, emptied first (a file of the user's own,
    // readable by the user alone, never written through a symbolic link; see
    // openOwnFile). Null with the reason in `why` when it cannot be written.
    static std::unique_ptr<Trace> start(const QString &path, const QString &program, QString &why);
    ~Trace();
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    const QString &path() const { return m_path; }
    // Microseconds since the trace began.
    qint64 now() const { return m_clock.nsecsElapsed() / 1000; }
    void write(TraceLine &line);

    // A failed write (a full disk) ends the trace: what is there stays, and
    // the program goes on without it. `error` says why; the notice is told
    // once.
    bool failed() const { return m_fd < 0; }
    const QString &error() const { return m_error; }
    void setFailureNotice(std::function<void(const QString &why)> notice) { m_notice = std::move(notice); }

private:
    Trace(int fd, QString path);

    int m_fd;
    QString m_path;
    QElapsedTimer m_clock;
    QString m_error;
    std::function<void(const QString &)> m_notice;
};

} // namespace corvane
