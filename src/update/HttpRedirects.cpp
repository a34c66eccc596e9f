/*
 * Runs one request as a chain of single hops and decides after each answer whether to go on. The
 * transport supplies a callback that performs one hop; followRedirects checks the address, calls
 * it, and tests every new address before anything is sent there. A refused redirect is replaced by
 * a fresh reply that carries an error, so its status and body do not reach the caller.
 */
#include "update/HttpRedirects.h"

#include "common/AppTexts.h"

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// A port left out counts as the scheme's default, so an https address without a port and the same
// one with port 443 are one origin.
int portOf(const QUrl &url)
{
    return url.port(url.scheme().toLower() == u"https"_s ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && portOf(a) == portOf(b);
}

} // namespace

bool isHttpRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpReply followRedirects(const QString &url, const QByteArray *body, bool &running, const HttpHop &once)
{
    HttpReply result;
    // The early returns leave the flag alone: here it belongs to the request under way, and
    // clearing it would let another one in.
    if (running) {
        result.error = UpdateTexts::tr("Обмен с сервером уже идёт.");
        return result;
    }
    if (url.isEmpty()) {
        result.error = UpdateTexts::tr("Адрес сервера неизвестен: устройство ещё не опознано.");
        return result;
    }
    QUrl target(url, QUrl::StrictMode);
    const auto usable = [](const QUrl &u) {
        const QString scheme = u.scheme().toLower();
        return u.isValid() && !u.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
    };
    if (!usable(target)) {
        result.error = UpdateTexts::tr("Неверный адрес сервера: %1").arg(url);
        return result;
    }

    // From here on the loop is left by break only, so that the flag is lowered at the end; a
    // return inside it would leave later requests refused.
    running = true;
    const QUrl configured = target;
    const QByteArray *sent = body;
    QList<HttpRedirect> followed;
    for (int hop = 0;; ++hop) {
        QString location;
        result = once(target, sent, location);
        if (!isHttpRedirect(result.status) || location.isEmpty())
            break;
        // hop starts at 0, so ten redirects are followed in up to eleven requests, and the
        // eleventh redirect is the error.
        if (hop == kMaxHttpRedirects) {
            result = HttpReply();
            result.error = UpdateTexts::tr("Слишком много перенаправлений (больше %1).").arg(kMaxHttpRedirects);
            break;
        }
        // A relative Location such as "/new" takes its scheme and host from the address that sent
        // it, so the checks below see a full address.
        const QUrl next = target.resolved(QUrl(location));
        if (!usable(next)) {
            result = HttpReply();
            result.error = UpdateTexts::tr("Сервер перенаправил на неверный адрес: %1").arg(location);
            break;
        }
        // Compared with the current hop, not the first: once a chain has moved up to https it
        // cannot drop back.
        if (target.scheme().toLower() == u"https"_s && next.scheme().toLower() != u"https"_s) {
            result = HttpReply();
            result.error
                = UpdateTexts::tr("Сервер перенаправил с защищённого адреса на незащищённый: %1").arg(next.toString());
            break;
        }
        // A post carries the login and password: it never leaves the
        // configured server, whatever another server would answer.
        if (body && !sameOrigin(configured, next)) {
            result = HttpReply();
            result.error = UpdateTexts::tr("Сервер перенаправил запрос на другой сервер (%1); данные не отправлены.")
                               .arg(next.port() < 0 ? next.host() : u"%1:%2"_s.arg(next.host()).arg(next.port()));
            break;
        }
        // Only `sent` is cleared. `body` still marks the chain as a post, so the origin check goes
        // on covering the GET that follows.
        if (result.status == 303)
            sent = nullptr;
        followed.append({result.status, next.toString()});
        target = next;
    }
    // Attached after the loop, because each hop overwrites result.
    result.redirects = followed;
    running = false;
    return result;
}

} // namespace corvane
