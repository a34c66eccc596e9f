#pragma once

#include "desktop/SessionBus.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QDBusMessage;

namespace corvane {

// A desktop notification (freedesktop notifications over the session bus)
// for an operation that ended while the person was looking elsewhere, or an
// update found on the server. Sent without waiting for an answer; where no
// session bus is named or no notification service runs, nothing happens.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QDBusConnection bus = namedSessionBus(), QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Whether there is a session bus to send notifications on.
    bool available() const { return m_bus.isConnected(); }

    void notify(const QString &summary, const QString &body);
    // The same with the notification's default action (a click on it) and a
    // button named `actionLabel`: either calls `clicked`, once, with the
    // activation token the service gave for the click (empty where it gave
    // none), which lets the window it opens come to the front. The service
    // tells of the click only while this connection stays on the bus.
    // timeoutMs: how long the desktop shows it (-1: its own choice).
    using Clicked = std::function<void(const QString &activationToken)>;
    void notify(const QString &summary, const QString &body, const QString &actionLabel, Clicked clicked,
                int timeoutMs = -1);

    // Whether a notification with an action has been sent and neither
    // clicked nor closed yet (nor refused by the service).
    bool actionPending() const { return m_sending > 0 || !m_clicks.isEmpty(); }
    // Whether a notification with an action could not be shown: no bus, or
    // the service refused it or did not answer.
    bool refused() const { return m_refused; }

Q_SIGNALS:
    // A notification with an action was clicked, closed or refused.
    void actionSettled();

private Q_SLOTS:
    // The service's signals, with the message they came in (its sender).
    void actionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    // Sent just before ActionInvoked by services that have a token for it.
    void activationToken(uint id, const QString &token, const QDBusMessage &message);
    void notificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    // A notification as the service that showed it names it: its unique
    // name on the bus, and the id it gave.
    struct Shown
    {
        QString server;
        uint id = 0;
        bool operator==(const Shown &other) const { return server == other.server && id == other.id; }
    };
    friend size_t qHash(const Shown &shown, size_t seed) { return qHashMulti(seed, shown.server, shown.id); }

    void send(const QString &summary, const QString &body, const QStringList &actions, int timeoutMs,
              Clicked clicked);
    void sendWithAction(QDBusMessage call, Clicked clicked);
    // Takes the service's signals from this unique name (only).
    void listenTo(const QString &server);
    void refuse();

    QDBusConnection m_bus;
    QSet<QString> m_listening;
    int m_sending = 0; // sent, the id not yet known
    bool m_refused = false;
    QHash<Shown, Clicked> m_clicks;
    QHash<Shown, QString> m_tokens; // given for a click that is still to come
};

} // namespace corvane
