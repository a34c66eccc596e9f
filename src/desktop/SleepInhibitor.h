#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace corvane {

// Keeps the machine from going to sleep while an image is being written into
// the detector or downloaded for it: a laptop that suspends half-way leaves
// a detector with half a firmware. Asks the login manager (logind) for a
// "sleep" block lock and holds it until release(); where no login manager
// answers, nothing happens and the operation runs as before. The request is
// asynchronous, so a slow or absent bus never holds the window.
class SleepInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    // `what` as logind takes it: "sleep", or "sleep:shutdown" for a write
    // into the detector, which a shutdown or a logout would cut off as well.
    SleepInhibitor(QDBusConnection bus, QString what, QObject *parent = nullptr);
    const QString &what() const { return m_what; }
    ~SleepInhibitor() override;

    // Asks for the lock unless it is held or asked for already.
    void hold(const QString &why);
    // Gives the lock back, or drops the answer of a request still on its way.
    void release();
    // Whether the login manager's lock is held now.
    bool isHeld() const { return m_lock.isValid(); }
    // Whether a request is on its way.
    bool isAsking() const { return m_asking; }

Q_SIGNALS:
    // The lock has been granted or given back.
    void heldChanged(bool held);

private:
    QDBusConnection m_bus;
    QString m_what = QStringLiteral("sleep");
    QDBusUnixFileDescriptor m_lock;
    bool m_wanted = false;
    bool m_asking = false;
    quint64 m_request = 0;
};

} // namespace corvane
