#include "desktop/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The answer may take this long; a login manager that is slower than that
// would hold nothing in time anyway.
constexpr int kRequestTimeoutMs = 5000;

} // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QString what, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_what(std::move(what))
{
}

SleepInhibitor::~SleepInhibitor()
{
    // Closing our end of the lock is what gives it back.
    m_lock = QDBusUnixFileDescriptor();
}

void SleepInhibitor::hold(const QString &why)
{
    m_wanted = true;
    if (isHeld() || m_asking || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                                       u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
    call << m_what << u"Corvane updater"_s << why << u"block"_s;
    m_asking = true;
    const quint64 request = ++m_request;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kRequestTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        if (request != m_request)
            return; // a newer request is on its way; its answer decides
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        // No login manager, no right to ask, or no answer: run unprotected.
        if (reply.isError() || !reply.value().isValid())
            return;
        // Released before the answer came: the lock closes with the reply.
        if (!m_wanted)
            return;
        m_lock = reply.value();
        Q_EMIT heldChanged(true);
    });
}

void SleepInhibitor::release()
{
    m_wanted = false;
    if (m_asking) {
        // The answer still on its way is dropped when it comes.
        m_asking = false;
        ++m_request;
    }
    if (!isHeld())
        return;
    m_lock = QDBusUnixFileDescriptor();
    Q_EMIT heldChanged(false);
}

} // namespace corvane
