/*
 * Plays back scripted HTTP replies and runs the caller's work callbacks without a network. Both
 * get and post build a Request and hand it to answer, which records it, takes the next queued
 * reply, applies the size limit and reports progress. Script and records live in Shared, held by
 * reference, so a test can add replies and read requests while the transport is in use.
 */
#pragma once

#include "update/HttpTransport.h"

#include <QList>
#include <QQueue>

namespace corvane::test {

// A scripted HTTP transport: queued replies come back in order (an empty
// queue gives a connection error); every request is recorded.
class FakeHttpTransport : public HttpTransport
{
public:
    struct Request
    {
        QString method;
        QString url;
        QByteArray body;
        qint64 maxBytes;
    };

    // Must outlive each transport built on it, since only a reference is kept.
    struct Shared
    {
        QQueue<HttpReply> replies;
        QList<Request> requests;
        int disconnects = 0;
        int workEventsPerReply = 3;
    };

    explicit FakeHttpTransport(Shared &shared) : m_shared(shared) {}

    static HttpReply text(const QByteArray &body)
    {
        HttpReply r;
        r.ok = true;
        r.status = 200;
        r.body = body;
        return r;
    }
    static HttpReply failure(const QString &error, int status = 0)
    {
        HttpReply r;
        r.status = status;
        r.error = error;
        return r;
    }

    HttpReply get(const QString &url, qint64 maxBytes, const HttpWork &work) override
    {
        return answer({QStringLiteral("GET"), url, {}, maxBytes}, work);
    }
    HttpReply post(const QString &url, const QByteArray &body, qint64 maxBytes, const HttpWork &work) override
    {
        return answer({QStringLiteral("POST"), url, body, maxBytes}, work);
    }
    void disconnect() override { ++m_shared.disconnects; }

private:
    HttpReply answer(const Request &request, const HttpWork &work)
    {
        m_shared.requests.append(request);
        if (m_shared.replies.isEmpty())
            return failure(QStringLiteral("Connection refused"));
        HttpReply reply = m_shared.replies.dequeue();
        // A body of exactly maxBytes passes, and a negative maxBytes means no limit. An oversized
        // reply has already left the queue, and no work callback runs for it.
        if (reply.ok && reply.body.size() > request.maxBytes && request.maxBytes >= 0) {
            HttpReply tooLarge = failure(QStringLiteral("too large"));
            tooLarge.tooLarge = true;
            return tooLarge;
        }
        if (reply.ok) {
            if (work.begin)
                work.begin(reply.body.size());
            // The last step reports the full size: a body of 10 bytes with 3 events gives 3, 6,
            // 10. With 0 events the loop, and so the division, is skipped.
            for (int i = 1; i <= m_shared.workEventsPerReply; ++i)
                if (work.progress)
                    work.progress(reply.body.size() * i / m_shared.workEventsPerReply, reply.body.size());
        }
        return reply;
    }

    Shared &m_shared;
};

} // namespace corvane::test
