#pragma once

#include "TestUtil.h"

#include <QDBusConnection>
#include <QFile>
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
        // A session bus that starts nothing: no service of the machine's
        // (a secret store, a notification server) comes up on its own in a
        // test that did not ask for it.
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <keep_umask/>\n"
                   "  <listen>unix:dir=" + QFile::encodeName(m_dir.path()) + "</listen>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        m_process.setProgram(QStringLiteral("dbus-daemon"));
        m_process.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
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
