#pragma once

// What bench-idle runs its programs against: the detector simulator, a
// message bus of its own with a notification service that never answers, and
// the update server on loopback.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace corvane::bench {

using namespace Qt::StringLiterals;

class Simulator
{
public:
    ~Simulator() { stop(); }

    bool start(const QString &program, const QString &folder, QString *error)
    {
        QDir().mkpath(folder);
        m_link = folder + u"/detector"_s;
        m_journal = folder + u"/journal.jsonl"_s;
        m_process.setProgram(program);
        m_process.setArguments({u"--link"_s, m_link, u"--journal"_s, m_journal});
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(m_link))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(20);
        }
        *error = u"%1 did not open its link: %2"_s.arg(program, QString::fromLocal8Bit(m_process.readAll()));
        return false;
    }

    // Whether the detector has answered an identification request.
    bool answered() const
    {
        QFile journal(m_journal);
        return journal.open(QIODevice::ReadOnly) && journal.readAll().contains("\"answered\":true");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString link() const { return m_link; }

private:
    QProcess m_process;
    QString m_link;
    QString m_journal;
};

// The desktop's notification service on our own bus: shows (records) a
// notification and never answers it, as a person who does not look would.
class SilentNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    int shown = 0;

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &, const QStringList &,
                const QVariantMap &, int)
    {
        return uint(++shown);
    }
    QStringList GetCapabilities() { return {u"actions"_s, u"body"_s}; }
};

// A message bus of our own (dbus-daemon), for the notification wait.
class Bus
{
public:
    ~Bus()
    {
        QDBusConnection::disconnectFromBus(u"bench-idle"_s);
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool start(const QString &folder)
    {
        QDir().mkpath(folder);
        // No service is started on demand: a secret store started here would
        // put its unlock prompt on the screen and keep the check waiting.
        const QString config = folder + u"/bus.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:dir="
                   + QFile::encodeName(folder)
                   + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_process.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s,
                                           u"--print-address=1"_s});
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(50);
        m_address = QString::fromLocal8Bit(m_process.readLine().trimmed());
        return !m_address.isEmpty();
    }
    QString address() const { return m_address; }
    QDBusConnection connection() const { return QDBusConnection::connectToBus(m_address, u"bench-idle"_s); }

private:
    QProcess m_process;
    QString m_address;
};

// The update server on loopback, holding a newer database and firmware than
// the simulated detector.
class UpdateServer
{
public:
    ~UpdateServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool start(const QString &program, const QString &folder)
    {
        const QString models = folder + u"/models/default"_s;
        QDir().mkpath(models);
        for (const auto &[name, bytes] : {QPair<QString, QByteArray>{u"database.version"_s, "16122026"},
                                          QPair<QString, QByteArray>{u"firmware.version"_s, "01.06"}}) {
            QFile file(models + u'/' + name);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
        }
        m_process.start(program, {u"--content"_s, folder});
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!m_process.peek(4096).contains("listening on") && !deadline.hasExpired())
            m_process.waitForReadyRead(50);
        const auto match = QRegularExpression(u"listening on (http://127\\.0\\.0\\.1:\\d+)"_s)
                               .match(QString::fromUtf8(m_process.peek(4096)));
        m_base = match.hasMatch() ? match.captured(1) : QString();
        return !m_base.isEmpty();
    }
    QString base() const { return m_base; }

private:
    QProcess m_process;
    QString m_base;
};

} // namespace corvane::bench
