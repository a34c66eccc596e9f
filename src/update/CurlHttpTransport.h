#pragma once

#include "update/HttpTransport.h"

#include <QUrl>

#include <memory>

namespace corvane {

// The transport over libcurl's multi interface: HTTP/1.1 only, a fresh
// connection for every request, certificate checks on, cookies kept in
// memory for the life of the object, redirects followed by the shared loop,
// proxies from the environment (loopback never proxied), and no answer
// decoded by libcurl: the compressed codings the server may use are undone
// here, any other refused. While a request runs, the socket is waited on in
// slices of at most 10 ms with the application's events handled between
// them, so the window keeps repainting.
class CurlHttpTransport : public HttpTransport
{
public:
    // A request whose server sends nothing for this long fails.
    static constexpr int kDefaultStallTimeoutMs = 30000;

    // caFile: certificates to trust instead of the system's (empty: the system's).
    explicit CurlHttpTransport(int stallTimeoutMs = kDefaultStallTimeoutMs, QString caFile = {});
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
    QString m_caFile;
    bool m_running = false;
};

} // namespace corvane
