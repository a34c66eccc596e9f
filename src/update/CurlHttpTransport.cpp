#include "update/CurlHttpTransport.h"

#include "common/AppTexts.h"
#include "update/ContentDecoding.h"
#include "update/CurlFailure.h"
#include "update/CurlLibrary.h"
#include "update/HttpRedirects.h"
#include "update/UpdateProtocol.h"

#include <QElapsedTimer>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace corvane {

// Made at the first request, not with the transport: a session that never
// talks to the server never loads libcurl.
struct CurlHttpTransport::Handles
{
    const CurlLibrary &curl;
    CURLM *multi = nullptr;
    CURLSH *share = nullptr; // the cookie jar, shared by every request of this transport

    explicit Handles(const CurlLibrary &library)
        : curl(library)
    {
        multi = curl.multiInit();
        share = curl.shareInit();
        if (share)
            curl.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~Handles()
    {
        if (multi)
            curl.multiCleanup(multi);
        if (share)
            curl.shareCleanup(share);
    }
    Handles(const Handles &) = delete;
    Handles &operator=(const Handles &) = delete;
};

CurlHttpTransport::CurlHttpTransport(int stallTimeoutMs, QString caFile, int slowWindowMs, qint64 slowMinimumBytes)
    : m_stallTimeoutMs(stallTimeoutMs)
    , m_slowWindowMs(slowWindowMs)
    , m_slowMinimumBytes(slowMinimumBytes)
    , m_caFile(std::move(caFile))
{
}

CurlHttpTransport::~CurlHttpTransport() = default;

HttpReply CurlHttpTransport::get(const QString &url, qint64 maxBytes, const HttpWork &work)
{
    return followRedirects(url, nullptr, m_running, [&](const QUrl &target, const QByteArray *sent, QString &location) {
        return runOnce(target, sent, maxBytes, work, location);
    });
}

HttpReply CurlHttpTransport::post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work)
{
    return followRedirects(url, &body, m_running, [&](const QUrl &target, const QByteArray *sent, QString &location) {
        return runOnce(target, sent, maxBytes, work, location);
    });
}

void CurlHttpTransport::disconnect()
{
    // Nothing stays open: every request has a connection of its own, closed
    // when its answer is in.
}

namespace {

// What one request gathers from libcurl's callbacks.
struct Transfer
{
    qint64 maxBytes = -1;
    int status = 0;
    QByteArray reason;
    QByteArray location;
    QByteArray coding;
    qint64 announced = -1;
    bool chunked = false; // the body comes in chunks: a Content-Length beside them says nothing
    bool headersDone = false;
    bool tooLarge = false;
    QByteArray raw;
    quint64 activity = 0; // bumped whenever anything arrives or leaves
    qint64 received = 0;  // bytes in from the server: headers and body as sent
    curl_off_t lastUp = 0;
    curl_off_t lastDown = 0;

    bool redirecting() const { return isHttpRedirect(status); }
};

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    ++t->activity;
    t->received += qint64(bytes);
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after a 100 Continue, say): forget the last one's headers.
        const QList<QByteArray> parts = line.split(' ');
        t->status = parts.value(1).toInt();
        const qsizetype space = line.indexOf(' ', line.indexOf(' ') + 1);
        t->reason = space > 0 ? line.mid(space + 1).trimmed() : QByteArray();
        t->location.clear();
        t->coding.clear();
        t->announced = -1;
        t->chunked = false;
        t->headersDone = false;
        return bytes;
    }
    if (line.isEmpty()) {
        if (t->status >= 200 || t->status == 0) {
            t->headersDone = true;
            // Chunked framing wins over a length sent beside it (RFC 9112).
            if (t->chunked)
                t->announced = -1;
            if (!t->redirecting() && t->maxBytes >= 0 && t->announced > t->maxBytes) {
                t->tooLarge = true;
                return 0; // stops the transfer
            }
            // Room for the whole announced body at once, so a large image is
            // not copied again and again as the buffer grows.
            if (!t->redirecting() && t->announced > 0 && (t->maxBytes < 0 || t->announced <= t->maxBytes))
                t->raw.reserve(t->announced);
        }
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return bytes;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "location") {
        t->location = value;
    } else if (name == "content-encoding") {
        t->coding = value;
    } else if (name == "transfer-encoding") {
        t->chunked = value.toLower().contains("chunked");
    } else if (name == "content-length") {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        t->announced = ok && length >= 0 ? length : -1;
    }
    return bytes;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    ++t->activity;
    t->received += qint64(bytes);
    if (t->redirecting())
        return bytes; // a redirect's own body is not the answer
    if (t->maxBytes >= 0 && t->raw.size() + qint64(bytes) > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->raw.append(data, qsizetype(bytes));
    return bytes;
}

int onProgress(void *user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto *t = static_cast<Transfer *>(user);
    if (down != t->lastDown || up != t->lastUp) {
        t->lastDown = down;
        t->lastUp = up;
        ++t->activity;
    }
    return 0;
}

struct EasyDeleter
{
    void (*cleanup)(CURL *);
    void operator()(CURL *easy) const { cleanup(easy); }
};
struct ListDeleter
{
    void (*freeAll)(curl_slist *);
    void operator()(curl_slist *list) const { freeAll(list); }
};

} // namespace

HttpReply CurlHttpTransport::runOnce(const QUrl &target, const QByteArray *body, qint64 maxBytes,
                                     const HttpWork &work, QString &location)
{
    HttpReply result;
    // A stop that came before the request (between two of them, or before
    // the operation) ends it before anything goes out.
    if (!waitSlice()) {
        result.cancelled = true;
        result.error = UpdateTexts::tr("Операция отменена.");
        return result;
    }
    if (!m_handles) {
        QString loadError;
        const CurlLibrary *library = CurlLibrary::instance(loadError);
        if (!library) {
            result.unavailable = true;
            result.error = loadError;
            return result;
        }
        m_handles = std::make_unique<Handles>(*library);
    }
    const CurlLibrary &curl = m_handles->curl;
    std::unique_ptr<CURL, EasyDeleter> easyHandle(curl.easyInit(), EasyDeleter{curl.easyCleanup});
    if (!easyHandle || !m_handles->multi) {
        result.unavailable = true;
        result.error = UpdateTexts::tr("Не удалось начать обмен с сервером.");
        return result;
    }
    CURL *easy = easyHandle.get();
    Transfer t;
    t.maxBytes = maxBytes;

    // The exchange's own headers on every request. No Expect: the server
    // answers a post at once. No Accept-Encoding of libcurl's: the answer's
    // coding is undone below, where unknown codings are refused; libcurl's own
    // decoder (7.88) would also stop after the first of several gzip members
    // and hand over a short image as if whole.
    curl_slist *rawList = nullptr;
    for (const HttpHeader &header : requestHeaders())
        rawList = curl.slistAppend(rawList, QByteArray(header.name + ": " + header.value).constData());
    rawList = curl.slistAppend(rawList, "Expect:");
    const std::unique_ptr<curl_slist, ListDeleter> headers(rawList, ListDeleter{curl.slistFreeAll});

    const QByteArray url = target.toEncoded();
    const QByteArray caFile = m_caFile.toLocal8Bit();
    char errorText[CURL_ERROR_SIZE] = {};

    curl.easySetopt(easy, CURLOPT_URL, url.constData());
    curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl.easySetopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easySetopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl.easySetopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A stop during a name lookup is not held up by the resolver's thread:
    // it is left to end on its own instead of being waited for.
    curl.easySetopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl.easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl.easySetopt(easy, CURLOPT_CAINFO, caFile.constData());
    // Proxies: libcurl reads the environment itself (http_proxy, https_proxy,
    // all_proxy, no_proxy with its addresses and ranges, credentials, socks).
    // Loopback is this machine: never through a proxy.
    if (isLoopbackHost(target.host()))
        curl.easySetopt(easy, CURLOPT_PROXY, "");
    curl.easySetopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); // a proxy's tunnel answer is not the server's
    if (m_handles->share) {
        curl.easySetopt(easy, CURLOPT_SHARE, m_handles->share);
        curl.easySetopt(easy, CURLOPT_COOKIEFILE, ""); // the cookie engine on, in memory only
    }
    if (body) {
        curl.easySetopt(easy, CURLOPT_POST, 1L);
        curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        curl.easySetopt(easy, CURLOPT_POSTFIELDS, body->constData());
    } else {
        curl.easySetopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl.easySetopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl.easySetopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl.easySetopt(easy, CURLOPT_HEADERDATA, &t);
    curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl.easySetopt(easy, CURLOPT_WRITEDATA, &t);
    curl.easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl.easySetopt(easy, CURLOPT_XFERINFODATA, &t);
    curl.easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easySetopt(easy, CURLOPT_ERRORBUFFER, errorText);

    CURLM *multi = m_handles->multi;
    if (curl.multiAddHandle(multi, easy) != CURLM_OK) {
        result.unavailable = true;
        result.error = UpdateTexts::tr("Не удалось начать обмен с сервером.");
        return result;
    }

    // The wait: libcurl moves the data, the work events follow what came in,
    // and the owner's hook runs at least every 10 ms. Two rules end a server
    // that keeps the request hanging: nothing at all for the stall time-out,
    // or less than the minimum in a whole window (a trickle that would take
    // hours for an image).
    CURLcode outcome = CURLE_OK;
    bool finished = false;
    bool stalled = false;
    bool crawling = false;
    bool cancelled = false;
    bool begun = false;
    qint64 reported = 0;
    quint64 seen = t.activity;
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer window;
    window.start();
    qint64 windowStart = 0;
    QElapsedTimer sinceSlice;
    sinceSlice.start();
    for (;;) {
        int stillRunning = 0;
        curl.multiPerform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg *message = curl.multiInfoRead(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                outcome = message->data.result;
                finished = true;
            }
        }
        if (!t.tooLarge && !t.redirecting() && t.raw.size() > reported) {
            if (!begun) {
                begun = true;
                if (work.begin)
                    work.begin(t.announced);
            }
            reported = t.raw.size();
            if (work.progress)
                work.progress(reported, t.announced);
        }
        if (finished || t.tooLarge)
            break;
        if (t.activity != seen) {
            seen = t.activity;
            quiet.restart();
        } else if (quiet.elapsed() >= m_stallTimeoutMs) {
            stalled = true;
            break;
        }
        if (window.elapsed() >= m_slowWindowMs) {
            if (t.received - windowStart < m_slowMinimumBytes) {
                crawling = true;
                break;
            }
            windowStart = t.received;
            window.restart();
        }
        if (sinceSlice.elapsed() >= kWaitSliceMs) {
            sinceSlice.restart();
            if (!waitSlice()) {
                cancelled = true;
                break;
            }
        }
        const qint64 untilSlice = qBound(qint64(0), qint64(kWaitSliceMs) - sinceSlice.elapsed(), qint64(kWaitSliceMs));
        // Bytes on the socket are a sign of life even before a whole header
        // line is in: a server that sends its head a byte at a time is slow,
        // not silent.
        int ready = 0;
        curl.multiPoll(multi, nullptr, 0, int(untilSlice), &ready);
        if (ready > 0)
            ++t.activity;
    }
    curl.multiRemoveHandle(multi, easy);

    if (cancelled) {
        result.cancelled = true;
        result.error = UpdateTexts::tr("Операция отменена.");
        return result;
    }

    long sslVerify = 0;
    curl.easyGetinfo(easy, CURLINFO_SSL_VERIFYRESULT, &sslVerify);
    long tunnelStatus = 0; // the proxy's answer to CONNECT
    curl.easyGetinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
    result.status = t.status;
    location = QString::fromLatin1(t.location);

    if (t.tooLarge) {
        result.tooLarge = true;
        result.error = UpdateTexts::tr("Ответ сервера больше допустимых %1 байт.").arg(maxBytes);
        return result;
    }
    if (outcome == CURLE_PEER_FAILED_VERIFICATION || outcome == CURLE_SSL_CACERT_BADFILE
        || (outcome == CURLE_SSL_CONNECT_ERROR && sslVerify > 1)) { // 1: not checked (yet)
        result.status = 0;
        result.certificateError = true;
        result.connection = ConnectionFailure::Tls;
        result.connectionReason = QString::fromUtf8(errorText).trimmed();
        result.error
            = UpdateTexts::tr("Сертификат сервера не принят: %1").arg(certificateFailureText(sslVerify, errorText));
        return result;
    }
    if (outcome != CURLE_OK && tunnelStatus >= 300) {
        result.proxyFailure = true;
        result.error = UpdateTexts::tr("Прокси-сервер отказал в соединении: HTTP %1 (%2).")
                           .arg(tunnelStatus)
                           .arg(QString::fromUtf8(errorText).trimmed());
        return result;
    }
    if (isHttpRedirect(result.status) && !location.isEmpty() && finished && outcome == CURLE_OK)
        return result;
    if (result.status >= 400) {
        // The server's own words for an error status, as HTTP writes them.
        result.error = u"HTTP/1.1 %1 %2"_s.arg(result.status).arg(QString::fromLatin1(t.reason)).trimmed();
        return result;
    }
    if (stalled) {
        result.connection = ConnectionFailure::TimedOut;
        result.error = UpdateTexts::tr("Сервер не отвечает (нет данных %1 с).").arg(m_stallTimeoutMs / 1000.0);
        return result;
    }
    if (crawling) {
        result.error = UpdateTexts::tr("Сервер передаёт данные слишком медленно (меньше %1 байт за %2 с).")
                           .arg(m_slowMinimumBytes)
                           .arg(m_slowWindowMs / 1000.0);
        return result;
    }
    if (outcome != CURLE_OK) {
        if (outcome == CURLE_PARTIAL_FILE && t.announced >= 0) {
            result.error
                = UpdateTexts::tr("Ответ сервера оборван: получено %1 байт из %2.").arg(t.raw.size()).arg(t.announced);
            return result;
        }
        // libcurl refuses a header past its limit as if memory ran out.
        if (outcome == CURLE_OUT_OF_MEMORY && !t.headersDone)
            result.error = UpdateTexts::tr("Заголовки ответа сервера слишком велики (%1).")
                               .arg(QString::fromUtf8(errorText).trimmed());
        else
            result.error = curlFailureText(curl, outcome, target, errorText);
        result.connection = connectionFailureOf(outcome);
        result.connectionReason = QString::fromUtf8(errorText).trimmed();
        if (result.connectionReason.isEmpty())
            result.connectionReason = QString::fromUtf8(curl.easyStrerror(outcome));
        // libcurl's words name the host that refused: the proxy's, where the
        // environment sends the request through one.
        result.proxyFailure = outcome == CURLE_COULDNT_RESOLVE_PROXY
            || (outcome == CURLE_COULDNT_CONNECT && environmentNamesProxy(target));
        return result;
    }
    if (result.status < 200 || result.status >= 300) {
        result.error = u"HTTP/1.1 %1 %2"_s.arg(result.status).arg(QString::fromLatin1(t.reason)).trimmed();
        return result;
    }
    if (t.announced >= 0 && t.raw.size() != t.announced) {
        result.error
            = UpdateTexts::tr("Ответ сервера оборван: получено %1 байт из %2.").arg(t.raw.size()).arg(t.announced);
        return result;
    }
    const QByteArray coding = t.coding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        // Handed over as it is: no copy of a large image.
        result.body = std::move(t.raw);
        result.ok = true;
        return result;
    }
    QString decodeError;
    // A compressed answer that unpacks past the cap is as long as one sent plain.
    if (!decodeContent(t.coding, t.raw, maxBytes, result.body, decodeError, &result.tooLarge)) {
        result.error = decodeError;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace corvane
