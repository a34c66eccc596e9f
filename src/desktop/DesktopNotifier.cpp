#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace corvane {

DesktopNotifier::DesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
                                                       u"/org/freedesktop/Notifications"_s,
                                                       u"org.freedesktop.Notifications"_s, u"Notify"_s);
    // The menu entry's name lets the desktop show our icon and group the
    // notices with the program.
    const QVariantMap hints{{u"desktop-entry"_s, u"corvane-updater"_s}};
    call << u"Corvane updater"_s << uint(0) << u"corvane-updater"_s << summary << body << QStringList() << hints
         << int(-1);
    // Asked without waiting: nothing here depends on the answer.
    call.setAutoStartService(true);
    m_bus.send(call);
}

} // namespace corvane
