/*
 * Turns libcurl result codes and certificate verification numbers into user-facing sentences and
 * failure kinds, and judges from the target and the environment whether a proxy may be involved.
 * CurlHttpTransport::runOnce takes certificate refusals first, then passes other codes to
 * curlFailureText and connectionFailureOf side by side. It asks isLoopbackHost before the transfer
 * and environmentNamesProxy after a refused connection. Nothing is kept between calls, but the
 * proxy answer reads the environment afresh each time.
 */
#include "update/CurlFailure.h"

#include "common/AppTexts.h"

#include <arpa/inet.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

bool environmentHas(const char *name)
{
    // A variable that is set but empty counts as absent, so the caller goes on to its next
    // candidate.
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    // The leading dot matters: "app.localhost" matches, "mylocalhost" does not.
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || host.endsWith(u".localhost"_s, Qt::CaseInsensitive))
        return true;
    const QByteArray name = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, name.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

bool environmentNamesProxy(const QUrl &target)
{
    // Matches runOnce, which turns the proxy off for loopback, so a refused local connection is
    // not blamed on a proxy.
    if (isLoopbackHost(target.host()))
        return false;
    // http_proxy in lower case only, as libcurl reads it.
    if (target.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0) {
        if (environmentHas("https_proxy") || environmentHas("HTTPS_PROXY"))
            return true;
    } else if (environmentHas("http_proxy")) {
        return true;
    }
    // Reached when the scheme's own variable is missing: an https target with only http_proxy set
    // gives false unless one of these is set.
    return environmentHas("all_proxy") || environmentHas("ALL_PROXY");
}

QString curlFailureText(const CurlLibrary &curl, CURLcode code, const QUrl &target, const char *detail)
{
    // A null or blank detail becomes an empty string, which the default case replaces with
    // libcurl's general text for the code.
    const QString why = QString::fromUtf8(detail).trimmed();
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return UpdateTexts::tr("Сервер %1 не найден.").arg(target.host());
    case CURLE_COULDNT_RESOLVE_PROXY:
        return UpdateTexts::tr("Прокси-сервер не найден (%1).").arg(why);
    case CURLE_COULDNT_CONNECT:
        return UpdateTexts::tr("Соединение не установлено: %1").arg(why);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return UpdateTexts::tr("Соединение с сервером прервано до конца ответа (%1).").arg(why);
    case CURLE_OPERATION_TIMEDOUT:
        return UpdateTexts::tr("Сервер не отвечает.");
    case CURLE_SSL_CONNECT_ERROR:
        return UpdateTexts::tr("Не удалось установить защищённое соединение (%1).").arg(why);
    default:
        return UpdateTexts::tr("Ошибка обмена с сервером: %1")
            .arg(why.isEmpty() ? QString::fromUtf8(curl.easyStrerror(code)) : why);
    }
}

// Coarser than curlFailureText: broken transfers have their own sentence there but are Other here,
// while the TLS setup and certificate codes share one kind.
ConnectionFailure connectionFailureOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return ConnectionFailure::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ConnectionFailure::NameNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return ConnectionFailure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
        return ConnectionFailure::Tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return ConnectionFailure::Other;
    default:
        return ConnectionFailure::Other;
    }
}

QString certificateFailureText(long verifyResult, const char *detail)
{
    QString what;
    switch (verifyResult) {
    case 0:
        what = UpdateTexts::tr("сертификат выдан на другое имя или не принят");
        break;
    case 9:
        what = UpdateTexts::tr("срок действия сертификата ещё не начался");
        break;
    case 10:
        what = UpdateTexts::tr("срок действия сертификата истёк");
        break;
    case 18:
    case 19:
        what = UpdateTexts::tr("сертификат самоподписанный, ему никто не доверяет");
        break;
    case 20:
    case 21:
        what = UpdateTexts::tr("сертификат выдан неизвестным удостоверяющим центром");
        break;
    case 23:
        what = UpdateTexts::tr("сертификат отозван");
        break;
    default:
        what = UpdateTexts::tr("сертификат не прошёл проверку (код %1)").arg(verifyResult);
        break;
    }
    const QString why = QString::fromUtf8(detail).trimmed();
    // Both values go in with one arg call, so a "%2" inside the first is not taken for a place to
    // fill. Result 10 with an empty detail gives the expiry phrase alone, without brackets.
    return why.isEmpty() ? what : u"%1 (%2)"_s.arg(what, why);
}

} // namespace corvane
