#pragma once

#include "update/HttpTransport.h"

#include <QNetworkProxyFactory>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace corvane {

// The proxies of the user's environment, as Linux network programs take them:
// https_proxy / http_proxy (either case) for their scheme, no_proxy for hosts
// that go direct. Loopback never goes through a proxy; with no variable set
// every connection is direct.
class EnvironmentProxyFactory : public QNetworkProxyFactory
{
public:
    // Reads the variables once; tests pass their own.
    EnvironmentProxyFactory();
    EnvironmentProxyFactory(QByteArray httpProxy, QByteArray httpsProxy, QByteArray noProxy);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    QByteArray m_http;
    QByteArray m_https;
    QList<QByteArray> m_noProxy;
};

// The transport over QNetworkAccessManager: HTTP/1.1 only (over TLS Qt would
// negotiate HTTP/2, which the server does not expect), certificate checks on,
// an in-memory cookie jar for the life of the object, up to 10 redirects,
// and a local event loop per request. The program itself uses
// CurlHttpTransport (Qt's HTTP client costs about half as much time again as
// curl on a large answer); this one stays as the yardstick in bench-download
// and in the server tests, which hold both to the same behaviour.
class QtHttpTransport : public HttpTransport
{
public:
    // A request whose server sends nothing for this long fails.
    static constexpr int kDefaultStallTimeoutMs = 30000;

    explicit QtHttpTransport(int stallTimeoutMs = kDefaultStallTimeoutMs);
    ~QtHttpTransport() override;

    HttpReply get(const QString &url, qint64 maxBytes, const HttpWork &work) override;
    HttpReply post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work) override;
    void disconnect() override;

private:
    HttpReply run(const QString &url, const QByteArray *body, qint64 maxBytes, const HttpWork &work);
    HttpReply runOnce(const QUrl &target, const QByteArray *body, qint64 maxBytes, const HttpWork &work,
                      QString &location);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    int m_stallTimeoutMs;
    bool m_running = false;
};

// Undoes a content coding of an answer: gzip, x-gzip and deflate (zlib or
// raw); identity or none leaves the body as it is. Any other coding, a
// stream without its end, or a result above maxBytes is an error.
bool decodeContent(const QByteArray &coding, const QByteArray &body, qint64 maxBytes, QByteArray &out,
                   QString &error, bool *overCap = nullptr);

} // namespace corvane
