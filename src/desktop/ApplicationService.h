#pragma once

#include "desktop/SessionBus.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace corvane {

// The window on the session bus, as desktop applications are there: it
// owns the application ID and answers org.freedesktop.Application on the
// application's object path. So the session bus starts it (D-Bus
// activation: from the menu entry, or a click on a notification of
// corvane-cli check --notify) as a child of the bus, never of whoever asked,
// and a second start raises the first instead of opening another window.
class ApplicationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    enum class Claim {
        Owned,       // this instance holds the name now
        RaisedOther, // another instance holds it and was asked to show itself
        NoName,      // no session bus, or the name could not be had: go without
    };

    explicit ApplicationService(QDBusConnection bus = namedSessionBus(), QObject *parent = nullptr);
    ~ApplicationService() override;

    // Answers on the object path and asks for the name, without queueing
    // for it. When another instance holds it, asks that one to show itself
    // (waiting at most callTimeoutMs for it to say it has), passing on this
    // start's own activation token (startActivationToken), so that the
    // desktop lets that one come to the front.
    Claim claim(const QString &activationToken = {}, int callTimeoutMs = 5000);
    bool owned() const { return m_owned; }

public Q_SLOTS:
    // The methods of org.freedesktop.Application. Every one shows the
    // window: the program opens no files and has no actions of its own.
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData);

Q_SIGNALS:
    // The desktop asked for the window, with the activation token (Wayland)
    // or startup ID (X11) that lets it come to the front; empty where the
    // asker had none.
    void activated(const QString &activationToken);

private:
    void release();

    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_owned = false;
};

// The platform data of Activate that carries a token: "activation-token"
// always, and "desktop-startup-id" too on X11, where that is its name.
QVariantMap activationPlatformData(const QString &activationToken);
// The token in an Activate's platform data: empty where there is none.
QString activationTokenOf(const QVariantMap &platformData);
// The token a launcher gave this start: XDG_ACTIVATION_TOKEN (Wayland), else
// DESKTOP_STARTUP_ID (X11). Read before the application object is made: Qt's
// X11 plugin takes the startup ID out of the environment.
QString startActivationToken();

// Asks the session bus to show the window: started by the bus where none
// runs yet (the bus waits for it to take its name), raised where one does.
// The answer comes once the window has taken the call.
QDBusPendingCall activateApplication(QDBusConnection bus, const QString &activationToken = {},
                                     int timeoutMs = 60000);

} // namespace corvane
