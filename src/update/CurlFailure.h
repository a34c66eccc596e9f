#pragma once

#include "update/CurlLibrary.h"
#include "update/HttpTransport.h"

#include <QString>
#include <QUrl>

namespace corvane {

// libcurl's failures in the words of the rest of the program. libcurl's own
// English text follows where it says more than the kind: it names the host
// and port that failed, which is the proxy's when the request went through
// one.
QString curlFailureText(const CurlLibrary &curl, CURLcode code, const QUrl &target, const char *detail);

// The kind of a failed connection, for the terminal program's words.
ConnectionFailure connectionFailureOf(CURLcode code);

// Why a certificate was refused, from OpenSSL's verification result (0 when
// the name check failed), with libcurl's own text after it.
QString certificateFailureText(long verifyResult, const char *detail);

// Whether the environment names a proxy for this kind of address (libcurl's
// variables: <scheme>_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY). Which hosts
// no_proxy exempts is libcurl's business: a failed connection is then only
// possibly the proxy's, and libcurl's words say whose it was.
bool environmentNamesProxy(const QUrl &target);

// Whether the host is this machine (a name or an address of loopback),
// which is never reached through a proxy.
bool isLoopbackHost(const QString &host);

} // namespace corvane
