#pragma once

#include "update/HttpTransport.h"

#include <memory>

namespace corvane {

class Trace;

// The update server's side of a trace: every request with its method, its
// address, the request line it carried, the final status, the sizes, the
// time it took and the redirects followed; the answer's items for a text
// answer, the SHA-256 for an image.
//   http      method, url, line, status, sent, received, us, redirects [{status, to}],
//             items | sha256, error
//
// No secret enters it: the password of the request line (and anything the
// line holds from the "p" pair up to its "v" pair, where a serial number or
// login with a ";" in it could blur where the password ends) is replaced by
// the mark [hidden], and so is every item but the login of the answer to an
// account request (v=5) or reset (v=6). Addresses lose their user
// information. The login may stay: the maker's support needs it to find the
// account, and it opens nothing without the password.
class TracingHttpTransport : public HttpTransport
{
public:
    TracingHttpTransport(std::unique_ptr<HttpTransport> inner, Trace &trace);

    HttpReply get(const QString &url, qint64 maxBytes, const HttpWork &work) override;
    HttpReply post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work) override;
    void disconnect() override { m_inner->disconnect(); }

private:
    void traceRequest(qint64 startedAt, const char *method, const QString &url, const QByteArray *body,
                      const HttpReply &reply);

    std::unique_ptr<HttpTransport> m_inner;
    Trace &m_trace;
};

// The mark that stands for a secret in a trace or a report.
inline constexpr const char *kHiddenMark = "[hidden]";

// A request line with the password replaced by the mark (see above).
QByteArray hideRequestSecrets(const QByteArray &line);
// An address without its user information (a user and password for the server or a proxy).
QString withoutUserInfo(const QString &url);
// A form body (name=value, form-encoded) turned back into its request line.
QByteArray requestLineOfBody(const QByteArray &body);

} // namespace corvane
