#include "update/Exchange.h"

#include "common/AppTexts.h"
#include "common/CodePage.h"
#include "common/Frontend.h"
#include "update/SealKey.h"
#include "update/UpdateProtocol.h"

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr int kWorkBarMaximum = 60;

} // namespace

QString connectionFailureBoxText()
{
    return UpdateTexts::tr("Не удалось подключиться.\nВозможно отсутствует связь с сервером.");
}

QString connectionFailureStatusText()
{
    return UpdateTexts::tr("Не удалось подключиться. Возможно отсутствует связь с сервером");
}

QString httpClientFailureStatusText()
{
    return UpdateTexts::tr("Обмен с сервером невозможен: не загружается libcurl");
}

Exchange::Exchange(Frontend &frontend, std::unique_ptr<HttpTransport> transport)
    : m_frontend(frontend)
    , m_transport(std::move(transport))
{
}

Exchange::~Exchange() = default;

void Exchange::dropConnection()
{
    m_transport->disconnect();
}

HttpWork Exchange::workEvents()
{
    HttpWork work;
    work.begin = [this](qint64 total) { IdHTTPWorkBegin(total); };
    work.progress = [this](qint64 received, qint64 total) { IdHTTPWork(received, total); };
    return work;
}

void Exchange::IdHTTPWorkBegin(qint64 workCountMax)
{
    Q_UNUSED(workCountMax) // the announced size is not trusted; the bar counts events
    m_workPosition = 0;
    m_frontend.progressSetRange(0, kWorkBarMaximum);
}

void Exchange::IdHTTPWork(qint64 workCount, qint64 workCountMax)
{
    // Bytes first: a front end that shows them draws the step with them.
    m_frontend.httpWork(workCount, workCountMax);
    if (m_workPosition < kWorkBarMaximum) {
        ++m_workPosition;
        m_frontend.progressSetPosition(m_workPosition);
    }
}

void Exchange::remember(const HttpReply &reply)
{
    if (reply.ok || reply.cancelled)
        return;
    m_lastFailure = {reply.connection, reply.connectionReason, reply.error, true};
}

bool Exchange::ProbeServer(const QString &updateUrl, ProbeFailure report)
{
    // Every request on a connection of its own, whatever the caller did.
    m_transport->disconnect();
    const HttpReply reply = m_transport->get(updateUrl, kProbeAnswerCap, workEvents());
    remember(reply);
    if (reply.ok)
        return true;
    if (reply.cancelled)
        return false;
    if (reply.unavailable) {
        // No connection was even tried: saying there is none would send the
        // user to look at the network.
        m_frontend.messageBox(reply.error, UpdateTexts::tr("Ошибка"), Frontend::Icon::Error);
        if (report == ProbeFailure::BoxAndStatus)
            m_frontend.setStatus(httpClientFailureStatusText());
        return false;
    }
    QString text = connectionFailureBoxText();
    // A refused certificate or a proxy that failed is not a missing
    // connection: say what failed.
    if (reply.certificateError || reply.proxyFailure)
        text += u"\n\n"_s + reply.error;
    m_frontend.messageBox(text, UpdateTexts::tr("Ошибка"), Frontend::Icon::Error);
    if (report == ProbeFailure::BoxAndStatus)
        m_frontend.setStatus(connectionFailureStatusText());
    return false;
}

bool Exchange::PostRequest(const QString &updateUrl, const QByteArray &line, QString &answer)
{
    answer.clear();
    m_transport->disconnect();
    // The body holds the login and password, the answer may hold a new pair.
    QByteArray body = formBody(line);
    const SecretWipe wipeBody(body);
    HttpReply reply = m_transport->post(updateUrl, body, kTextAnswerCap, workEvents());
    const SecretWipe wipeAnswer(reply.body);
    remember(reply);
    if (!reply.ok) {
        if (!reply.cancelled)
            m_frontend.errorReport(reply.error);
        return false;
    }
    answer = fromCp1251(reply.body);
    return true;
}

bool Exchange::PostRequest(const QString &updateUrl, const QByteArray &line, QByteArray &bytes, qint64 maxBytes,
                           bool *tooLarge)
{
    bytes.clear();
    m_transport->disconnect();
    if (tooLarge)
        *tooLarge = false;
    QByteArray body = formBody(line);
    const SecretWipe wipeBody(body);
    const HttpReply reply = m_transport->post(updateUrl, body, maxBytes, workEvents());
    remember(reply);
    if (!reply.ok && reply.tooLarge && tooLarge) {
        *tooLarge = true;
        return false;
    }
    if (!reply.ok) {
        if (!reply.cancelled)
            m_frontend.errorReport(reply.error);
        return false;
    }
    bytes = reply.body;
    return true;
}

bool Exchange::answerItem(const QList<QByteArray> &items, int index, QByteArray &item)
{
    if (index < 0 || index >= items.size()) {
        m_frontend.errorReport(
            UpdateTexts::tr("В ответе сервера нет элемента %1 (элементов: %2).").arg(index).arg(items.size()));
        return false;
    }
    item = items.at(index);
    return true;
}

} // namespace corvane
