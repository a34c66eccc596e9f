#pragma once

#include "desktop/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace corvane::test {

// logind's Manager as far as the sleep lock goes: each Inhibit call hands out
// the write end of a fresh pipe and keeps the read end, which sees the end of
// the pipe once every holder of the lock has closed it.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override { forget(); }

    void forget()
    {
        for (int fd : readEnds)
            ::close(fd);
        readEnds.clear();
        calls.clear();
    }

    bool registerOn(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }

    // Whether the lock of call i has been given back by everyone.
    bool released(int i) const
    {
        pollfd ready{readEnds.at(i), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            return false;
        char byte;
        return ::read(readEnds.at(i), &byte, 1) == 0;
    }

    QList<QStringList> calls;
    QList<int> readEnds;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        calls.append({what, who, why, mode});
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        readEnds.append(fds[0]);
        QDBusUnixFileDescriptor lock(fds[1]); // a copy of its own
        ::close(fds[1]);
        return lock;
    }
};

// The notification service: records what it was asked to show. With
// `answer` set, it answers each notification that has actions once it has
// been sent: the action invoked (a click) or the notification closed.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice
    {
        QString app;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        QStringList actions;
    };
    enum class Answer { None, Click, Close };

    bool registerOn(QDBusConnection bus)
    {
        m_bus = bus;
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // The signal of the service about notification `id`.
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QList<Notice> notices;
    Answer answer = Answer::None;
    // Given with a click (the ActivationToken signal before ActionInvoked),
    // as a service does that has one from the compositor; empty: none.
    QString activationToken;
    // What the service says it can do; "body-markup": it reads the body as markup.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces)
        Q_UNUSED(timeout)
        notices.append({app, icon, summary, body, hints, actions});
        const uint id = uint(notices.size());
        // After the answer to this call, as a service does.
        if (!actions.isEmpty() && answer != Answer::None) {
            QMetaObject::invokeMethod(
                this,
                [this, id, key = actions.first()] {
                    if (answer == Answer::Click && !activationToken.isEmpty())
                        emitSignal(QStringLiteral("ActivationToken"), {id, activationToken});
                    if (answer == Answer::Click)
                        emitSignal(QStringLiteral("ActionInvoked"), {id, key});
                    emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)});
                },
                Qt::QueuedConnection);
        }
        return id;
    }

private:
    QDBusConnection m_bus{QString()};
};

// The window's name on the session bus (org.freedesktop.Application), as
// a window that runs already answers it: records the platform data of each
// call.
class FakeApplication : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    bool registerOn(QDBusConnection bus)
    {
        return bus.registerObject(applicationObjectPath(), this, QDBusConnection::ExportAllSlots)
            && bus.registerService(applicationId());
    }

    QList<QVariantMap> activations;

public Q_SLOTS:
    void Activate(const QVariantMap &platformData) { activations.append(platformData); }
    void Open(const QStringList &, const QVariantMap &platformData) { activations.append(platformData); }
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &platformData)
    {
        activations.append(platformData);
    }
};

} // namespace corvane::test
