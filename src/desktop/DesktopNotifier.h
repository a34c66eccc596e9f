#pragma once

#include <QDBusConnection>
#include <QString>

namespace corvane {

// A desktop notification (freedesktop notifications over the session bus)
// for an operation that ended while the person was looking elsewhere. Sent
// without waiting for an answer; where no notification service runs, nothing
// happens.
class DesktopNotifier
{
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    void notify(const QString &summary, const QString &body);

private:
    QDBusConnection m_bus;
};

} // namespace corvane
