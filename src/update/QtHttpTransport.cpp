/*
 * Carries requests over Qt's network classes and turns their asynchronous replies into blocking
 * calls. get and post both go through run, where followRedirects calls runOnce for each hop;
 * runOnce waits in a local event loop, sorts out the failures and hands the received body to
 * decodeContent. One QNetworkAccessManager holds the cookies, the cached connections and the proxy
 * choice for all requests. Other code can run while the loop waits, which is why run passes
 * m_running to refuse a second request.
 */
#include "update/QtHttpTransport.h"

#include "update/HttpRedirects.h"
#include "update/UpdateProtocol.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace corvane {

// ---- Proxies from the environment -------------------------------------------

namespace {

// Emptiness is tested before trimming: an empty lower-case variable gives way to the upper-case
// one, but one holding only blanks does not.
QByteArray envEither(const char *lower, const char *upper)
{
    QByteArray value = qgetenv(lower);
    if (value.isEmpty())
        value = qgetenv(upper);
    return value.trimmed();
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || host.endsWith(u".localhost"_s, Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QNetworkProxy proxyFromUrl(const QByteArray &text)
{
    // A bare "proxy:3128" needs a scheme put in front, or the URL parser would take "proxy" for
    // the scheme.
    QUrl url = QUrl::fromEncoded(text.contains("://") ? text : "http://" + text);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    const bool socks = scheme.startsWith(u"socks"_s);
    QNetworkProxy proxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                        quint16(url.port(socks ? 1080 : 80)), url.userName(), url.password());
    return proxy;
}

} // namespace

// The variables are read once, here; a change to the environment afterwards is not noticed.
EnvironmentProxyFactory::EnvironmentProxyFactory()
    : EnvironmentProxyFactory(envEither("http_proxy", "HTTP_PROXY"), envEither("https_proxy", "HTTPS_PROXY"),
                              envEither("no_proxy", "NO_PROXY"))
{
}

EnvironmentProxyFactory::EnvironmentProxyFactory(QByteArray httpProxy, QByteArray httpsProxy, QByteArray noProxy)
    : m_http(std::move(httpProxy))
    , m_https(std::move(httpsProxy))
{
    for (const QByteArray &entry : noProxy.split(',')) {
        const QByteArray host = entry.trimmed().toLower();
        // Drops the empty pieces that "a,,b" or an unset variable leaves.
        if (!host.isEmpty())
            m_noProxy.append(host);
    }
}

// Gives Qt the proxy for one request. Loopback hosts and the exceptions are tested before the
// proxy variables, so a configured proxy never overrides them.
QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    const QNetworkProxy direct(QNetworkProxy::NoProxy);
    const QString host = query.peerHostName().toLower();
    if (isLoopbackHost(host))
        return {direct};
    // Taken by value, since the port and the leading dot are cut from this copy while m_noProxy
    // stays whole for the next query.
    for (QByteArray entry : m_noProxy) {
        if (entry == "*")
            return {direct};
        // ".example.org" and "example.org" both cover the domain and its hosts;
        // a port after the name is not looked at.
        const qsizetype colon = entry.lastIndexOf(':');
        // A single colon marks name and port, so "host:8080" becomes "host"; an IPv6 address, with
        // several colons or in brackets, is left as it is.
        if (colon > 0 && !entry.contains(']') && entry.count(':') == 1)
            entry.truncate(colon);
        if (entry.startsWith('.'))
            entry.remove(0, 1);
        const QString name = QString::fromLatin1(entry);
        // The dot put in front keeps "example.org" from covering "myexample.org".
        if (host == name || host.endsWith(u'.' + name))
            return {direct};
    }
    const QByteArray &proxy = query.protocolTag().toLower() == u"https"_s ? m_https : m_http;
    if (proxy.isEmpty())
        return {direct};
    return {proxyFromUrl(proxy)};
}

// ---- Content decoding ---------------------------------------------------------

bool decodeContent(const QByteArray &coding, const QByteArray &body, qint64 maxBytes, QByteArray &out,
                   QString &error, bool *overCap)
{
    if (overCap)
        *overCap = false;
    const QByteArray name = coding.trimmed().toLower();
    // No coding means the bytes are already plain. maxBytes is not looked at on this path, so the
    // length is the caller's concern.
    if (name.isEmpty() || name == "identity") {
        out = body;
        return true;
    }
    int windowBits = 0;
    if (name == "gzip" || name == "x-gzip") {
        // Adding 16 tells zlib to expect a gzip header and trailer.
        windowBits = 16 + MAX_WBITS;
    } else if (name == "deflate") {
        // Servers send either the zlib format the name stands for or a bare
        // deflate stream; the zlib header tells them apart.
        const bool zlibHeader = body.size() >= 2 && (static_cast<unsigned char>(body.at(0)) & 0x0F) == 8
            && ((static_cast<unsigned char>(body.at(0)) << 8) | static_cast<unsigned char>(body.at(1))) % 31 == 0;
        // Negative window bits select a bare deflate stream. A body starting 0x78 0x9C is taken as
        // zlib: the low four bits of 0x78 are 8, and 0x789C is 30876, which is 31 times 996.
        windowBits = zlibHeader ? MAX_WBITS : -MAX_WBITS;
    } else {
        error = u"Сервер прислал ответ в неизвестном сжатии «%1»."_s.arg(QString::fromLatin1(coding));
        return false;
    }

    z_stream stream{};
    // Once this succeeds, each way out has to pass inflateEnd, or zlib's state leaks.
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        error = u"Не удалось распаковать ответ сервера."_s;
        return false;
    }
    out.clear();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = uInt(body.size());
    char chunk[65536];
    int rc = Z_OK;
    // Each round offers a fresh 64 KiB of output; Z_OK means there may be more to come.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        // Tested after each chunk, so a small body that unpacks to a huge one passes the cap by at
        // most one chunk before it is dropped. A negative maxBytes means no cap.
        if (maxBytes >= 0 && out.size() > maxBytes) {
            inflateEnd(&stream);
            out.clear();
            error = u"Ответ сервера больше допустимых %1 байт."_s.arg(maxBytes);
            if (overCap)
                *overCap = true;
            return false;
        }
        if (rc == Z_BUF_ERROR) // no progress possible: the input ran out before the end
            break;
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END proves that the stream was complete. Anything unpacked before a failure is
    // cleared, so the caller gets no partial answer.
    if (rc != Z_STREAM_END) {
        out.clear();
        error = rc == Z_DATA_ERROR || rc == Z_NEED_DICT ? u"Сжатый ответ сервера повреждён."_s
                                                         : u"Сжатый ответ сервера оборван."_s;
        return false;
    }
    return true;
}

// ---- The transport --------------------------------------------------------------

QtHttpTransport::QtHttpTransport(int stallTimeoutMs)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_stallTimeoutMs(stallTimeoutMs)
{
    // The jar lives as long as the manager: cookies last for the run, in memory.
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager.get()));
    // The manager takes ownership of the factory.
    m_manager->setProxyFactory(new EnvironmentProxyFactory);
    // Leaves 3xx answers to runOnce, so that followRedirects can check each new address before it
    // is used.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QtHttpTransport::~QtHttpTransport() = default;

HttpReply QtHttpTransport::get(const QString &url, qint64 maxBytes, const HttpWork &work)
{
    return run(url, nullptr, maxBytes, work);
}

HttpReply QtHttpTransport::post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work)
{
    return run(url, &body, maxBytes, work);
}

void QtHttpTransport::disconnect()
{
    // Closes cached connections only; the cookies stay in the jar.
    m_manager->clearConnectionCache();
}

HttpReply QtHttpTransport::run(const QString &url, const QByteArray *body, qint64 maxBytes, const HttpWork &work)
{
    // Redirects are followed by the shared loop rather than by Qt.
    return followRedirects(url, body, m_running, [&](const QUrl &target, const QByteArray *sent, QString &location) {
        return runOnce(target, sent, maxBytes, work, location);
    });
}

namespace {
constexpr qint64 kReadAheadBytes = 1 << 20;
} // namespace

// Sends one hop and returns when its reply has finished. The tests after the loop run in a fixed
// order and the first that applies decides the result, because one failure can show up in several
// of them. location is filled in before those tests, whatever the outcome.
HttpReply QtHttpTransport::runOnce(const QUrl &target, const QByteArray *body, qint64 maxBytes, const HttpWork &work,
                                   QString &location)
{
    HttpReply result;
    QNetworkRequest request(target);
    // Keeps the request off HTTP/2; the status errors below are worded as HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Limits the time without any data moving, not the whole transfer, so a slow but steady
    // download goes on.
    request.setTransferTimeout(m_stallTimeoutMs);
    for (const HttpHeader &header : requestHeaders())
        request.setRawHeader(header.name, header.value);

    // A null body means GET, which is how followRedirects turns a post into a GET after a 303.
    QNetworkReply *reply = body ? m_manager->post(request, *body) : m_manager->get(request);
    // The network thread reads ahead no further than this, so that a large
    // answer is not held twice (in flight and in `raw`) on its way in.
    reply->setReadBufferSize(kReadAheadBytes);

    QByteArray raw;
    bool begun = false;
    bool tooLarge = false;
    QList<QSslError> sslErrors;
    QEventLoop loop;
    const auto contentLength = [reply]() -> qint64 {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    };
    const auto redirecting = [reply] {
        return isHttpRedirect(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    };
    // The errors are only collected, not ignored, so Qt still breaks the connection off.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&sslErrors](const QList<QSslError> &errors) { sslErrors += errors; });
    // The handlers capture local variables by reference, so runOnce must not return before the
    // reply has finished.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (tooLarge)
            return;
        const qint64 total = contentLength();
        // A large image arrives in many pieces: room for the whole announced
        // body at once, and each piece read straight into it, so it is not
        // copied again and again as the buffer grows.
        if (raw.isEmpty() && total > 0 && (maxBytes < 0 || total <= maxBytes))
            raw.reserve(total);
        const qint64 available = reply->bytesAvailable();
        if (available > 0) {
            const qsizetype at = raw.size();
            raw.resize(at + available);
            const qint64 got = reply->read(raw.data() + at, available);
            // read may deliver less than asked, or -1 on failure. With 100 bytes held and 50
            // available, a read of 30 leaves 130, and a failed one goes back to 100.
            raw.resize(at + qMax<qint64>(got, 0));
        }
        // Tested after the read, because the read buffer is limited and bytes left in it would
        // hold up the rest of the reply.
        if (redirecting())
            return; // a redirect's own body is not the answer
        if (!begun) {
            begun = true;
            if (work.begin)
                work.begin(total);
        }
        // An unknown length is -1 and never passes the cap, so then only the bytes received so far
        // count.
        if (maxBytes >= 0 && (raw.size() > maxBytes || total > maxBytes)) {
            // Set before abort(), which emits finished before it returns. Without the flag the
            // cancelled reply would be reported below as a server that does not answer.
            tooLarge = true;
            reply->abort();
            return;
        }
        if (work.progress)
            work.progress(raw.size(), total);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // Catches an announced length over the cap as soon as the headers are in, before any of
        // the body is read.
        if (!redirecting() && maxBytes >= 0 && contentLength() > maxBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and exec() would wait for
    // ever.
    if (!reply->isFinished())
        loop.exec();
    // Picks up what arrived after the last readyRead; an aborted reply is closed and has nothing
    // to give.
    if (!tooLarge && reply->isOpen())
        raw += reply->readAll();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    location = QString::fromLatin1(reply->rawHeader("Location"));
    const QNetworkReply::NetworkError error = reply->error();
    const QByteArray coding = reply->rawHeader("Content-Encoding");
    const qint64 announced = contentLength();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QString errorString = reply->errorString();
    // Everything needed from the reply has been copied out above; it is destroyed later, from an
    // event loop.
    reply->deleteLater();

    if (tooLarge) {
        result.tooLarge = true;
        result.error = u"Ответ сервера больше допустимых %1 байт."_s.arg(maxBytes);
        return result;
    }
    // Comes before the general error test, since a refused certificate also sets error() and would
    // lose its own wording there.
    if (!sslErrors.isEmpty()) {
        QStringList texts;
        for (const QSslError &e : sslErrors)
            texts.append(e.errorString());
        result.certificateError = true;
        result.error = u"Сертификат сервера не принят: %1"_s.arg(texts.join(u"; "_s));
        return result;
    }
    // ok stays false here; followRedirects goes by status and location. A redirect without a
    // Location runs on and fails the 2xx test below, if nothing earlier stops it.
    if (isHttpRedirect(result.status) && !location.isEmpty())
        return result;
    // Qt reports 4xx and 5xx as network errors too, so the status has to be tested first to keep
    // the server's words.
    if (result.status >= 400) {
        // The server's own words for an error status, as HTTP writes them.
        result.error = u"HTTP/1.1 %1 %2"_s.arg(result.status).arg(reason).trimmed();
        return result;
    }
    if (error != QNetworkReply::NoError) {
        // The size cap was dealt with above, so a cancelled reply here stands for the transfer
        // time-out; 30000 ms would be shown as 30.
        result.error = error == QNetworkReply::OperationCanceledError
            ? u"Сервер не отвечает (нет данных %1 с)."_s.arg(m_stallTimeoutMs / 1000.0)
            : errorString;
        return result;
    }
    if (result.status < 200 || result.status >= 300) {
        result.error = u"HTTP/1.1 %1 %2"_s.arg(result.status).arg(reason).trimmed();
        return result;
    }
    // Content-Length counts the bytes as sent, so it is compared with raw before unpacking.
    if (announced >= 0 && raw.size() != announced) {
        result.error = u"Ответ сервера оборван: получено %1 байт из %2."_s.arg(raw.size()).arg(announced);
        return result;
    }
    QString decodeError;
    // A compressed answer that unpacks past the cap is as long as one sent plain.
    if (!decodeContent(coding, raw, maxBytes, result.body, decodeError, &result.tooLarge)) {
        result.error = decodeError;
        return result;
    }
    // The one place that sets ok, reached with a 2xx status and a fully decoded body.
    result.ok = true;
    return result;
}

} // namespace corvane
