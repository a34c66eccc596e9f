#pragma once

#include "TestUtil.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

namespace corvane::test {

// A message bus of the test's own (dbus-daemon on a socket in a temporary
// folder), so that services can be played without the machine's buses.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_process.setProgram(QStringLiteral("dbus-daemon"));
        m_process.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:dir=") + m_dir.path()});
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        waitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        m_address = QString::fromLocal8Bit(m_process.readLine().trimmed());
    }
    ~PrivateBus()
    {
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

    bool ready() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

    // A new connection to the bus under a name of its own.
    QDBusConnection connect(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
    QStringList m_connections;
};

} // namespace corvane::test
