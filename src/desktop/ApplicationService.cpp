#include "desktop/ApplicationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

const QString kApplicationInterface = u"org.freedesktop.Application"_s;

QDBusMessage activateCall()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(applicationId(), applicationObjectPath(), kApplicationInterface, u"Activate"_s);
    call << QVariantMap();
    return call;
}

} // namespace

ApplicationService::ApplicationService(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

ApplicationService::~ApplicationService()
{
    release();
}

ApplicationService::Claim ApplicationService::claim(int callTimeoutMs)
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
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceNotRegistered) {
        release();
        return Claim::NoName;
    }
    release();
    // Another instance has it. Never started anew here: that one is asked.
    QDBusMessage call = activateCall();
    call.setAutoStartService(false);
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, callTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Claim::RaisedOther : Claim::NoName;
}

void ApplicationService::release()
{
    if (m_owned && m_bus.isConnected())
        m_bus.unregisterService(applicationId());
    m_owned = false;
    if (m_registered && m_bus.isConnected())
        m_bus.unregisterObject(applicationObjectPath());
    m_registered = false;
}

void ApplicationService::Activate(const QVariantMap &platformData)
{
    Q_UNUSED(platformData)
    Q_EMIT activated();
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

QDBusPendingCall activateApplication(QDBusConnection bus, int timeoutMs)
{
    QDBusMessage call = activateCall();
    // Where the window does not run, the bus starts it from its service file.
    call.setAutoStartService(true);
    return bus.asyncCall(call, timeoutMs);
}

} // namespace corvane
