#pragma once

#include "update/HttpTransport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace corvane {

class Frontend;

// The update server exchange: one per front end (the window, corvane-cli),
// living as long as it, so the cookies the server sets last for the run.
//
// How a flow uses it (every operation, without exception):
//   1. exchange.dropConnection();
//   2. if (!exchange.ProbeServer(link.updateUrl())) return false;
//      (the connection failure box and status are already shown)
//   3. EnsureCredentials(exchange, store, link.updateUrl(), login, password)
//      (Account.h), except in the account reset;
//   4. for each request: PostRequest(url, line, text) or
//      PostRequest(url, line, bytes, cap); dropConnection();
//      split a text answer with SplitAnswer and read items with answerItem();
//   5. dropConnection() at the end.
// Failures: every operation here returns bool. A failed post, a missing item
// and every other error that ends an operation in the middle has already
// been shown through Frontend::errorReport (the default error report) when
// false comes back; the caller only returns (and hides its bar). Nothing
// throws.
//
// Work events: while an answer arrives the exchange drives the progress bar
// itself: range 0..60 when the answer begins (IdHTTPWorkBegin), one step per
// piece of the body read (IdHTTPWork), holding at 60; the count starts at 0
// for every request. Showing, hiding and zeroing the bar around a download
// is the caller's business. Front ends that show bytes get them through
// Frontend::httpWork.
class Exchange
{
public:
    // Largest text answer taken; downloads give their own cap.
    static constexpr qint64 kTextAnswerCap = 1 << 20;
    // The probe's answer is read and thrown away; a web page may stand there.
    static constexpr qint64 kProbeAnswerCap = 8 << 20;

    enum class ProbeFailure {
        BoxAndStatus, // the update commands and the account reset
        BoxOnly,      // the feedback message
    };

    Exchange(Frontend &frontend, std::unique_ptr<HttpTransport> transport);
    ~Exchange();

    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // Drops any open connection; the next request opens a fresh one.
    void dropConnection();

    // A GET of the update address; the answer is thrown away. On any failure
    // shows the connection failure box (and status) and returns false; where
    // the HTTP client itself cannot be loaded, its reason instead.
    bool ProbeServer(const QString &updateUrl, ProbeFailure report = ProbeFailure::BoxAndStatus);

    // Posts one request line (8-bit text) as the one-parameter form body.
    // The text form decodes the answer from windows-1251; the byte form keeps
    // the answer's bytes, at most maxBytes of them. False after the error
    // was shown through the default error report.
    bool PostRequest(const QString &updateUrl, const QByteArray &line, QString &answer);
    // An answer longer than maxBytes is an error like any other, unless the
    // caller passes `tooLarge`: then that one is only flagged there, for the
    // caller to refuse in its own words.
    bool PostRequest(const QString &updateUrl, const QByteArray &line, QByteArray &bytes, qint64 maxBytes,
                     bool *tooLarge = nullptr);

    // Item `index` of a split answer; a missing one is an error that ends the
    // operation (shown through the default error report).
    bool answerItem(const QList<QByteArray> &items, int index, QByteArray &item);

    // The HTTP client's work events (see above).
    void IdHTTPWorkBegin(qint64 workCountMax);
    void IdHTTPWork(qint64 workCount, qint64 workCountMax);

    Frontend &frontend() { return m_frontend; }

    // The last request that failed, as the terminal program names it: how
    // the connection failed (None when an answer came), libcurl's reason,
    // and the text the box showed.
    struct Failure
    {
        ConnectionFailure connection = ConnectionFailure::None;
        QString reason;
        QString error;
        bool any = false; // a request failed since the exchange was made
    };
    const Failure &lastFailure() const { return m_lastFailure; }

private:
    HttpWork workEvents();
    void remember(const HttpReply &reply);

    Frontend &m_frontend;
    std::unique_ptr<HttpTransport> m_transport;
    int m_workPosition = 0;
    Failure m_lastFailure;
};

// The connection failure texts of the probe.
QString connectionFailureBoxText();
QString connectionFailureStatusText();
// The probe's status where no connection could be tried: libcurl cannot be
// loaded (the box gives the loader's reason).
QString httpClientFailureStatusText();

} // namespace corvane
