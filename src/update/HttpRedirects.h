#pragma once

#include "update/HttpTransport.h"

#include <QUrl>

#include <functional>

namespace corvane {

// One request without following anything: the answer, and its Location when
// it has one.
using HttpHop = std::function<HttpReply(const QUrl &target, const QByteArray *body, QString &location)>;

inline constexpr int kMaxHttpRedirects = 10;

// Checks the address and follows redirects, the same way for every
// transport: every hop carries the same headers, and a post stays a post
// with its body (the request kind travels in the body; a post turned into
// a GET would be a different request). Only 303 turns it into a GET, as
// that status says. At most 10 hops; never from https down to http. A post
// (its body holds the login and password) never goes to another origin
// (scheme, host, port) than the configured address's: such a redirect ends
// it with an error naming the host; a GET (the probe) may follow.
// `running` refuses a second request while one is under way (the event
// loop keeps running meanwhile, so a click could start one).
HttpReply followRedirects(const QString &url, const QByteArray *body, bool &running, const HttpHop &hop);

bool isHttpRedirect(int status);

} // namespace corvane
