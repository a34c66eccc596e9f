/*
 * Handles desktop activation over D-Bus from both ends: as the instance that owns the application
 * ID, and as the caller asking that instance to appear. claim() exports the object, requests the
 * name and, where another holds it, sends that one Activate; activateApplication() sends the same
 * message but lets the bus start the program. Both pack the token with activationPlatformData(),
 * and activationTokenOf() unpacks it on the receiving side before activated() is emitted.
 * m_registered and m_owned record what release() has to undo.
 */
#include "desktop/ApplicationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

const QString kApplicationInterface = u"org.freedesktop.Application"_s;

const QString kActivationToken = u"activation-token"_s;
const QString kStartupId = u"desktop-startup-id"_s;

QDBusMessage activateCall(const QString &activationToken)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(applicationId(), applicationObjectPath(), kApplicationInterface, u"Activate"_s);
    call << activationPlatformData(activationToken);
    return call;
}

// An X11 session: a display, and no Wayland one (XWayland's DISPLAY is there
// beside WAYLAND_DISPLAY).
bool x11Session()
{
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace

QVariantMap activationPlatformData(const QString &activationToken)
{
    QVariantMap data;
    if (activationToken.isEmpty())
        return data;
    data.insert(kActivationToken, activationToken);
    if (x11Session())
        data.insert(kStartupId, activationToken);
    return data;
}

QString activationTokenOf(const QVariantMap &platformData)
{
    // A missing key gives an invalid QVariant, whose toString() is empty, so absent and empty
    // tokens both fall through to the startup ID.
    const QString token = platformData.value(kActivationToken).toString();
    return token.isEmpty() ? platformData.value(kStartupId).toString() : token;
}

QString startActivationToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

ApplicationService::ApplicationService(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

ApplicationService::~ApplicationService()
{
    release();
}

ApplicationService::Claim ApplicationService::claim(const QString &activationToken, int callTimeoutMs)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Claim::NoName;
    // The object first: a call that arrives the moment the name is ours
    // must find it.
    if (!m_registered) {
        m_registered = m_bus.registerObject(applicationObjectPath(), this, QDBusConnection::ExportAllSlots);
        if (!m_registered)
            return Claim::NoName;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        applicationId(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_owned = true;
        return Claim::Owned;
    }
    // Only ServiceNotRegistered means that another instance holds the name. A bus error or any
    // other reply ends here, with the object withdrawn again.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceNotRegistered) {
        release();
        return Claim::NoName;
    }
    release();
    // Another instance has it. Never started anew here: that one is asked,
    // with the token that lets it come to the front.
    QDBusMessage call = activateCall(activationToken);
    // If the holder quits between the two calls, this one then fails and gives NoName; with
    // auto-start on, the bus could launch a further process.
    call.setAutoStartService(false);
    // Blocks the calling thread for up to callTimeoutMs; a timeout comes back as an error message
    // and so counts as NoName.
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, callTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Claim::RaisedOther : Claim::NoName;
}

void ApplicationService::release()
{
    // The name goes before the object, the reverse of claim(), so that the name never points at a
    // missing object. The flags make a repeated call harmless, as when the destructor follows a
    // failed claim.
    if (m_owned && m_bus.isConnected())
        m_bus.unregisterService(applicationId());
    m_owned = false;
    if (m_registered && m_bus.isConnected())
        m_bus.unregisterObject(applicationObjectPath());
    m_registered = false;
}

void ApplicationService::Activate(const QVariantMap &platformData)
{
    Q_EMIT activated(activationTokenOf(platformData));
}

void ApplicationService::Open(const QStringList &uris, const QVariantMap &platformData)
{
    Q_UNUSED(uris)
    Activate(platformData);
}

void ApplicationService::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                        const QVariantMap &platformData)
{
    Q_UNUSED(actionName)
    Q_UNUSED(parameter)
    Activate(platformData);
}

QDBusPendingCall activateApplication(QDBusConnection bus, const QString &activationToken, int timeoutMs)
{
    QDBusMessage call = activateCall(activationToken);
    // Where the window does not run, the bus starts it from its service file.
    call.setAutoStartService(true);
    return bus.asyncCall(call, timeoutMs);
}

} // namespace corvane
