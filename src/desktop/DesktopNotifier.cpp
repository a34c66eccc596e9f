#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
// The key of the action a click on the notification itself invokes.
const QString kDefaultAction = u"default"_s;

// The body is read as markup by services that offer it (dunst, GNOME): a
// server's text there is escaped as the notification specification asks,
// so that an "<img>" in a version shows as those characters. The summary
// is plain text by that specification and goes as it is.
QString bodyMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += u"&amp;"_s;
        else if (c == u'<')
            escaped += u"&lt;"_s;
        else if (c == u'>')
            escaped += u"&gt;"_s;
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    send(summary, body, {}, -1, {});
}

void DesktopNotifier::notify(const QString &summary, const QString &body, const QString &actionLabel,
                             std::function<void()> clicked, int timeoutMs)
{
    send(summary, body, {kDefaultAction, actionLabel}, timeoutMs, std::move(clicked));
}

void DesktopNotifier::send(const QString &summary, const QString &body, const QStringList &actions, int timeoutMs,
                           std::function<void()> clicked)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    // The menu entry's name lets the desktop show our icon and group the
    // notices with the program.
    const QVariantMap hints{{u"desktop-entry"_s, u"corvane-updater"_s}};
    call << u"Corvane updater"_s << uint(0) << u"corvane-updater"_s << summary << bodyMarkup(body) << actions << hints
         << int(timeoutMs);
    call.setAutoStartService(true);
    if (!clicked) {
        // Asked without waiting: nothing here depends on the answer.
        m_bus.send(call);
        return;
    }
    if (!m_listening) {
        // Any sender: the service's well-known name may change hands.
        m_bus.connect(QString(), kPath, kInterface, u"ActionInvoked"_s, this, SLOT(actionInvoked(uint, QString)));
        m_bus.connect(QString(), kPath, kInterface, u"NotificationClosed"_s, this,
                      SLOT(notificationClosed(uint, uint)));
        m_listening = true;
    }
    // The answer is the notification's id, which the click names.
    ++m_sending;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, clicked = std::move(clicked)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                --m_sending;
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError())
                    Q_EMIT actionSettled();
                else
                    m_clicks.insert(reply.value(), clicked);
            });
}

void DesktopNotifier::actionInvoked(uint id, const QString &actionKey)
{
    Q_UNUSED(actionKey) // the default action and the button do the same
    const auto clicked = m_clicks.take(id);
    if (!clicked)
        return;
    clicked();
    Q_EMIT actionSettled();
}

void DesktopNotifier::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    // A click closes the notification too; it was settled by then.
    if (m_clicks.remove(id) > 0)
        Q_EMIT actionSettled();
}

} // namespace corvane
