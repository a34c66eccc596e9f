#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace corvane {

// A redirect followed on the way to the answer.
struct HttpRedirect
{
    int status = 0; // 301, 302, 303, 307, 308
    QString to;     // the address it sent the request on to
};

// Why no answer came, where the connection itself failed: the terminal
// program names the cause in its words, with libcurl's reason after it.
enum class ConnectionFailure {
    None,         // connected (or the failure was not the connection's)
    Refused,      // nobody listens there, or the connection was refused
    Tls,          // the secure connection or the certificate failed
    NameNotFound, // the server's (or the proxy's) name was not found
    TimedOut,     // no answer in time
    Other,        // another failure of the connection
};

// What one request brought back. ok means a complete answer with a success
// status; otherwise error says what went wrong in words a person can act on.
struct HttpReply
{
    bool ok = false;
    int status = 0;       // the final status, after redirects; 0 without an answer
    QByteArray body;      // decoded (gzip/deflate undone), complete
    QString error;
    bool certificateError = false; // the server's certificate was refused
    bool proxyFailure = false;     // the proxy failed or refused (or may have): the reason is in error
    bool tooLarge = false;         // the answer passed the caller's size cap; receiving stopped there
    bool cancelled = false;        // the owner's wait hook gave up; nothing more was received
    bool unavailable = false;      // the HTTP client itself could not be loaded or started: error says why
    QList<HttpRedirect> redirects; // followed, in order, before the final answer (or the error)
    ConnectionFailure connection = ConnectionFailure::None;
    QString connectionReason; // libcurl's own words for a failed connection
};

// Work events of one request: begin once the answer's headers are in (with
// the announced length, -1 when none), then one progress event per piece of
// the body read (bytes so far, announced length).
struct HttpWork
{
    std::function<void(qint64 total)> begin;
    std::function<void(qint64 received, qint64 total)> progress;
};

// The HTTP side of the update exchange. Implementations send the request
// headers of every request, keep cookies for their own lifetime, follow
// redirects, decode compressed answers, cap the answer's size and never wait
// without a time-out. A request blocks its caller; before it goes out and
// between the short slices of its wait it calls the owner's hook, which may
// pump the window's events or give the request up.
class HttpTransport
{
public:
    // Called before a request goes out and at least every 10 ms while it
    // waits. Returning false cancels the request at once (one not yet sent
    // is never sent).
    using WaitSlice = std::function<bool()>;

    virtual ~HttpTransport() = default;

    virtual HttpReply get(const QString &url, qint64 maxBytes, const HttpWork &work) = 0;
    virtual HttpReply post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work) = 0;
    // Drops any open connection, so that the next request opens a fresh one.
    virtual void disconnect() = 0;

    void setWaitSlice(WaitSlice slice) { m_waitSlice = std::move(slice); }

protected:
    // False when the owner gives the request up; with no hook set nothing
    // is pumped and the request runs on.
    bool waitSlice() { return !m_waitSlice || m_waitSlice(); }

private:
    WaitSlice m_waitSlice;
};

} // namespace corvane
