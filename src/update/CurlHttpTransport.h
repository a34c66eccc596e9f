#pragma once

#include "update/HttpTransport.h"

#include <QUrl>

#include <memory>

namespace corvane {

// The transport over libcurl's multi interface: HTTP/1.1 only, a fresh
// connection for every request, certificate checks on, cookies kept in
// memory for the life of the object, redirects followed by the shared loop,
// proxies as libcurl takes them from the environment (loopback never
// proxied), and no answer decoded by libcurl: the compressed codings the
// server may use are undone here (ContentDecoding.h), any other refused.
// While a request runs, the socket is waited on in slices of at most 10 ms
// with the owner's wait hook called between them (and before the request);
// a stop ends it at once, in a name lookup too. libcurl itself is loaded at
// the first request (CurlLibrary.h); where it cannot be, every request fails
// as unavailable, with the loader's reason.
class CurlHttpTransport : public HttpTransport
{
public:
    // A request whose server sends nothing for this long fails.
    static constexpr int kDefaultStallTimeoutMs = 30000;
    // A request whose server sends fewer bytes than this in a whole window fails.
    static constexpr int kDefaultSlowWindowMs = 60000;
    static constexpr qint64 kDefaultSlowMinimumBytes = 1024;
    static constexpr int kWaitSliceMs = 10;

    // caFile: certificates to trust instead of the system's (empty: the system's).
    explicit CurlHttpTransport(int stallTimeoutMs = kDefaultStallTimeoutMs, QString caFile = {},
                               int slowWindowMs = kDefaultSlowWindowMs,
                               qint64 slowMinimumBytes = kDefaultSlowMinimumBytes);
    ~CurlHttpTransport() override;

    CurlHttpTransport(const CurlHttpTransport &) = delete;
    CurlHttpTransport &operator=(const CurlHttpTransport &) = delete;

    HttpReply get(const QString &url, qint64 maxBytes, const HttpWork &work) override;
    HttpReply post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work) override;
    void disconnect() override;

private:
    HttpReply runOnce(const QUrl &target, const QByteArray *body, qint64 maxBytes, const HttpWork &work,
                      QString &location);

    struct Handles;
    std::unique_ptr<Handles> m_handles;
    int m_stallTimeoutMs;
    int m_slowWindowMs;
    qint64 m_slowMinimumBytes;
    QString m_caFile;
    bool m_running = false;
};

} // namespace corvane
