/*
 * Passes requests to an inner transport and writes one http event for each get or post once its
 * reply is back. traceRequest turns a posted body into its request line, reads the request kind
 * from it and lets only the version with the password hidden into the trace. The kind then decides
 * what is kept of a good answer: a hash, or its first items, with account data hidden. The trace
 * is held by reference and must outlive this object.
 */
#include "trace/TracingHttpTransport.h"

#include "common/CodePage.h"
#include "common/Sha256.h"
#include "trace/Trace.h"
#include "update/SealKey.h"
#include "update/UpdateProtocol.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Answer items kept in a trace, and characters of each: what a person
// reads; a web page in place of an answer is not.
constexpr int kItemsKept = 8;
constexpr int kItemCharactersKept = 200;

// The -1 for any other character is what formDecode tests to tell a real escape from a stray
// percent sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is kept as it is, so malformed input loses
// nothing.
QByteArray formDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // For %3B this is 3 << 4 | 11 = 59, a semicolon.
            out += char(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            // The digits are skipped, so text is decoded once only: %2541 gives %41, not A.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Where the pairs named `key` begin: at the start of the line or after a ";".
QList<qsizetype> pairsNamed(const QByteArray &line, char key)
{
    QList<qsizetype> starts;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        // In "p=a;v=1" the key v is found at 4; in "xv=1" it is not found, as the letter before it
        // is no separator.
        if (line[i] == key && line[i + 1] == '=' && (i == 0 || line[i - 1] == ';'))
            starts.append(i);
    }
    return starts;
}

// The request kind: the value of the line's last "v" pair (the lines end
// with it, but for the feedback's free text).
QByteArray requestKind(const QByteArray &line)
{
    const QList<qsizetype> kinds = pairsNamed(line, 'v');
    if (kinds.isEmpty())
        return {};
    // The last pair is taken because an earlier value may itself contain ";v=". For "n=7;v=5" the
    // pair begins at 4 and the value, running to the end of the line, is 5.
    const qsizetype at = kinds.last();
    const qsizetype end = line.indexOf(';', at);
    return line.mid(at + 2, end < 0 ? -1 : end - at - 2);
}

QByteArray itemsJson(const QList<QByteArray> &items, bool hideAllButFirst)
{
    QByteArray json = "[";
    // Items past the limit are dropped without a sign. A hidden item still takes its place, so the
    // trace shows how many there were, up to the limit.
    for (qsizetype i = 0; i < items.size() && i < kItemsKept; ++i) {
        if (i > 0)
            json += ',';
        if (hideAllButFirst && i > 0)
            json += '"' + QByteArray(kHiddenMark) + '"';
        else
            json += jsonString(fromCp1251(items.at(i)).left(kItemCharactersKept));
    }
    return json + ']';
}

} // namespace

// The request line is itself split into a form name and value at its first equals sign, so both
// halves are decoded and joined again: "n%3D1%3Bp=x+y" becomes "n=1;p=x y". A body without one is
// decoded whole.
QByteArray requestLineOfBody(const QByteArray &body)
{
    const qsizetype equals = body.indexOf('=');
    if (equals < 0)
        return formDecode(body);
    return formDecode(QByteArrayView(body).first(equals)) + '=' + formDecode(QByteArrayView(body).sliced(equals + 1));
}

QByteArray hideRequestSecrets(const QByteArray &line)
{
    const QList<qsizetype> passwords = pairsNamed(line, 'p');
    if (passwords.isEmpty())
        return line;
    // From the first "p" pair up to the last "v" pair: a password with a ";"
    // in it (a quoted item of the server's answer may hold one), or a serial
    // number or login with ";p=" in it, cannot leave part of the password out.
    const qsizetype password = passwords.first();
    const QList<qsizetype> kinds = pairsNamed(line, 'v');
    // The "p=" itself stays: "n=1;p=x;y;v=5" becomes "n=1;p=[hidden];v=5". With no "v" pair after
    // the password, the line ends at the mark.
    QByteArray hidden = line.left(password + 2) + kHiddenMark;
    if (!kinds.isEmpty() && kinds.last() > password)
        hidden += ';' + line.mid(kinds.last());
    return hidden;
}

QString withoutUserInfo(const QString &url)
{
    const QUrl parsed(url);
    // Text without user information comes back exactly as given, not rebuilt from its parts; the
    // write history passes file paths through here too.
    if (!parsed.isValid() || parsed.userInfo().isEmpty())
        return url;
    return parsed.toString(QUrl::RemoveUserInfo);
}

TracingHttpTransport::TracingHttpTransport(std::unique_ptr<HttpTransport> inner, Trace &trace)
    : m_inner(std::move(inner))
    , m_trace(trace)
{
    // The waiting happens in the inner transport, but the owner deals with this object, so each
    // wait asks this object's own slice.
    m_inner->setWaitSlice([this] { return waitSlice(); });
}

HttpReply TracingHttpTransport::get(const QString &url, qint64 maxBytes, const HttpWork &work)
{
    // Taken before the request: the event carries the time it began, although its line is written
    // after the reply.
    const qint64 t = m_trace.now();
    HttpReply reply = m_inner->get(url, maxBytes, work);
    traceRequest(t, "GET", url, nullptr, reply);
    return reply;
}

HttpReply TracingHttpTransport::post(const QString &url, const QByteArray &body, qint64 maxBytes,
                                     const HttpWork &work)
{
    const qint64 t = m_trace.now();
    HttpReply reply = m_inner->post(url, body, maxBytes, work);
    traceRequest(t, "POST", url, &body, reply);
    return reply;
}

void TracingHttpTransport::traceRequest(qint64 startedAt, const char *method, const QString &url,
                                        const QByteArray *body, const HttpReply &reply)
{
    TraceLine line(startedAt, "http");
    line.text("method", QString::fromLatin1(method)).text("url", withoutUserInfo(url));
    QByteArray kind;
    if (body) {
        QByteArray requestLine = requestLineOfBody(*body);
        const SecretWipe wipe(requestLine);
        // Read from the full line, before the hiding; the kind is needed again below to choose how
        // the answer is kept.
        kind = requestKind(requestLine);
        line.text("line", QString::fromUtf8(hideRequestSecrets(requestLine)));
    }
    line.number("status", reply.status)
        .number("sent", body ? body->size() : 0)
        .number("received", reply.body.size())
        .number("us", m_trace.now() - startedAt);
    if (!reply.redirects.isEmpty()) {
        QByteArray hops = "[";
        // A redirect can name an address with a user and password as well, so each hop is stripped
        // like the first address.
        for (const HttpRedirect &hop : reply.redirects) {
            if (hops.size() > 1)
                hops += ',';
            hops += "{\"status\":" + QByteArray::number(hop.status) + ",\"to\":" + jsonString(withoutUserInfo(hop.to))
                  + '}';
        }
        line.raw("redirects", hops + ']');
    }
    // A GET has no request line and so no kind; of its answer only the status and the sizes are
    // kept.
    if (reply.ok && body) {
        // The body of these kinds is never split into items; its hash is enough to compare it with
        // a known image.
        if (kind == "1" || kind == "2") {
            line.hex("sha256", Sha256::hash(reply.body));
        } else {
            const bool account = kind == "5" || kind == "6";
            QString text = fromCp1251(reply.body);
            const SecretWipe wipeText(text);
            QList<QByteArray> items = SplitAnswer(text);
            line.raw("items", itemsJson(items, account));
            // By reference, so that the list's own items are handed over and not copies, and only
            // after itemsJson has read them.
            for (QByteArray &item : items)
                wipeSecret(item);
        }
    }
    // A failed request gets its reason here and neither items nor hash, even if part of a body
    // arrived.
    if (!reply.ok)
        line.text("error", reply.error);
    m_trace.write(line);
}

} // namespace corvane
