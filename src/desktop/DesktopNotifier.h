#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace corvane {

// A desktop notification (freedesktop notifications over the session bus)
// for an operation that ended while the person was looking elsewhere, or an
// update found on the server. Sent without waiting for an answer; where no
// notification service runs, nothing happens.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const QString &summary, const QString &body);
    // The same with the notification's default action (a click on it) and a
    // button named `actionLabel`: either calls `clicked`, once. The service
    // tells of the click only while this connection stays on the bus.
    // timeoutMs: how long the desktop shows it (-1: its own choice).
    void notify(const QString &summary, const QString &body, const QString &actionLabel,
                std::function<void()> clicked, int timeoutMs = -1);

    // Whether a notification with an action has been sent and neither
    // clicked nor closed yet (nor refused by the service).
    bool actionPending() const { return m_sending > 0 || !m_clicks.isEmpty(); }

Q_SIGNALS:
    // A notification with an action was clicked, closed or refused.
    void actionSettled();

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void send(const QString &summary, const QString &body, const QStringList &actions, int timeoutMs,
              std::function<void()> clicked);

    QDBusConnection m_bus;
    bool m_listening = false;
    int m_sending = 0; // sent, the id not yet known
    QHash<uint, std::function<void()>> m_clicks;
};

} // namespace corvane
