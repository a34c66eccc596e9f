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
const QString kNotificationsInterface = u"org.freedesktop.Notifications"_s;
// The key of the action a click on the notification itself invokes.
const QString kDefaultAction = u"default"_s;

// The body is read as markup by services that offer it ("body-markup":
// dunst, GNOME): outside text there has its &, < and > written as entities,
// so that an "<img>" shows as those characters. Notification servers show the
// summary as plain text, so it goes as it is.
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

void DesktopNotifier::notify(const QString &summary, const QString &body, const QString &actionLabel, Clicked clicked,
                             int timeoutMs)
{
    send(summary, body, {kDefaultAction, actionLabel}, timeoutMs, std::move(clicked));
}

void DesktopNotifier::send(const QString &summary, const QString &body, const QStringList &actions, int timeoutMs,
                           Clicked clicked)
{
    if (!m_bus.isConnected()) {
        if (clicked)
            m_refused = true;
        return;
    }
    // Whether the service reads the body as markup decides how the text goes
    // in: escaped where it does, as it is where it shows it as it stands.
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kNotificationsInterface, u"GetCapabilities"_s);
    ask.setAutoStartService(true);
    if (clicked)
        ++m_sending;
    auto *capabilities = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, actions, timeoutMs, clicked = std::move(clicked)](QDBusPendingCallWatcher *asked) {
                asked->deleteLater();
                const QDBusPendingReply<QStringList> offered = *asked;
                // A service that does not say is taken to read markup: an
                // escaped text is safe there, a raw one is not.
                const bool markup = offered.isError() || offered.value().contains(u"body-markup"_s);
                QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kNotificationsInterface, u"Notify"_s);
                // The menu entry's name lets the desktop show our icon and
                // group the notices with the program; the icon itself is
                // named after the application ID too.
                const QVariantMap hints{{u"desktop-entry"_s, applicationId()}};
                call << u"Corvane updater"_s << uint(0) << applicationId() << summary
                     << (markup ? bodyMarkup(body) : body) << actions << hints << int(timeoutMs);
                call.setAutoStartService(true);
                if (!clicked) {
                    // Asked without waiting: nothing here depends on the answer.
                    m_bus.send(call);
                    return;
                }
                --m_sending;
                sendWithAction(std::move(call), clicked);
            });
}

void DesktopNotifier::sendWithAction(QDBusMessage call, Clicked clicked)
{
    // A click is taken only from the service that showed the notification,
    // by its unique name: any program on the bus can send a signal that
    // looks like the service's. The name's owner is asked first, so that a
    // click that comes at once is not missed; the answer to Notify then
    // says who really showed it (a service started by that very call, say).
    ++m_sending;
    const QDBusMessage askOwner = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"GetNameOwner"_s)
        << kService;
    auto *owner = new QDBusPendingCallWatcher(m_bus.asyncCall(askOwner), this);
    connect(owner, &QDBusPendingCallWatcher::finished, this,
            [this, call = std::move(call), clicked = std::move(clicked)](QDBusPendingCallWatcher *asked) {
                asked->deleteLater();
                const QDBusPendingReply<QString> running = *asked;
                // None yet: the bus starts one for the call, and its answer names it.
                if (!running.isError())
                    listenTo(running.value());
                auto *shown = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
                connect(shown, &QDBusPendingCallWatcher::finished, this,
                        [this, clicked](QDBusPendingCallWatcher *finished) {
                            finished->deleteLater();
                            --m_sending;
                            const QDBusPendingReply<uint> reply = *finished;
                            const QString server = reply.reply().service();
                            if (reply.isError() || server.isEmpty()) {
                                refuse();
                                return;
                            }
                            listenTo(server);
                            m_clicks.insert(Shown{server, reply.value()}, clicked);
                        });
            });
}

void DesktopNotifier::listenTo(const QString &server)
{
    if (server.isEmpty() || m_listening.contains(server))
        return;
    // QtDBus has no function-pointer form for bus signals.
    m_bus.connect(server, kPath, kNotificationsInterface, u"ActivationToken"_s, this,
                  SLOT(activationToken(uint, QString, QDBusMessage)));
    m_bus.connect(server, kPath, kNotificationsInterface, u"ActionInvoked"_s, this,
                  SLOT(actionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(server, kPath, kNotificationsInterface, u"NotificationClosed"_s, this,
                  SLOT(notificationClosed(uint, uint, QDBusMessage)));
    m_listening.insert(server);
}

void DesktopNotifier::refuse()
{
    m_refused = true;
    Q_EMIT actionSettled();
}

void DesktopNotifier::actionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    Q_UNUSED(actionKey) // the default action and the button do the same
    const Shown shown{message.service(), id};
    const QString token = m_tokens.take(shown);
    const auto clicked = m_clicks.take(shown);
    if (!clicked)
        return;
    clicked(token);
    Q_EMIT actionSettled();
}

void DesktopNotifier::activationToken(uint id, const QString &token, const QDBusMessage &message)
{
    // Kept for our own notifications only, from the service that showed them.
    const Shown shown{message.service(), id};
    if (m_clicks.contains(shown))
        m_tokens.insert(shown, token);
}

void DesktopNotifier::notificationClosed(uint id, uint reason, const QDBusMessage &message)
{
    Q_UNUSED(reason)
    // A click closes the notification too; it was settled by then.
    m_tokens.remove(Shown{message.service(), id});
    if (m_clicks.remove(Shown{message.service(), id}) > 0)
        Q_EMIT actionSettled();
}

} // namespace corvane
