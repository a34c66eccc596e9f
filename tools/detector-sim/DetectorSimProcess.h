#pragma once

// corvane-detector-sim as other programs drive it (the tests, the
// benchmarks): started in a folder of its own, with its link, journal and
// stored images there; unplugged and plugged back by signal; its journal read
// back. The one launcher of the simulator.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <sys/types.h>

namespace corvane::sim {

class DetectorSimProcess
{
public:
    // `program`: the simulator's path. Its files go into `folder`, or into
    // a temporary folder of its own when that is empty.
    explicit DetectorSimProcess(QString program, QString folder = {});
    ~DetectorSimProcess();
    DetectorSimProcess(const DetectorSimProcess &) = delete;
    DetectorSimProcess &operator=(const DetectorSimProcess &) = delete;

    // Starts it with --link, --journal and --state in the folder, plus
    // `extraArgs`, and waits until it has said it is ready and its link is
    // there. False, with the reason in *error, when it does not get there.
    bool start(const QStringList &extraArgs = {}, QString *error = nullptr);
    // SIGTERM, then its exit status: -1 when it crashed or did not end.
    int stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    pid_t pid() const { return pid_t(m_process.processId()); }

    QString folder() const { return m_folder; }
    QString link() const { return m_link.isEmpty() ? m_folder + QStringLiteral("/detector") : m_link; }
    // Publishes it at another path, such as another detector's link (a
    // device plugged in where that one was); set before start().
    void setLink(const QString &path) { m_link = path; }
    QString journalPath() const { return m_folder + QStringLiteral("/journal.jsonl"); }
    // Where it keeps written images; another detector's folder makes it
    // remember what was written into that one; empty keeps none. Set before
    // start().
    QString stateDir() const { return m_stateDir; }
    void setStateDir(const QString &dir) { m_stateDir = dir; }
    QString storedPath(const QString &name) const { return m_stateDir + u'/' + name; }
    QByteArray stored(const QString &name) const;
    // The pseudo-terminal behind the link.
    QString ptyPath() const;

    // SIGUSR1 / SIGUSR2, and the wait until the link is gone / back.
    bool unplug(int timeoutMs = 10000);
    bool plugBack(int timeoutMs = 10000);

    // Every whole line of the journal so far (a line still being written is
    // left for the next look).
    QList<QJsonObject> journal() const;
    QList<QJsonObject> journalWith(const QString &key) const;
    int infoRequests() const;
    // It journals an exchange just after it has answered, and a transfer
    // just after its closing packet: these wait (pumping events) until at
    // least `count` such lines are there. False after the time-out.
    bool waitForJournal(const QString &key, qsizetype count, int timeoutMs = 30000) const;
    // Waits (pumping events) until its standard output holds `text`.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 30000);

private:
    QTemporaryDir m_temporary;
    QString m_folder;
    QString m_link;
    QString m_stateDir;
    QString m_program;
    QProcess m_process;
    QByteArray m_said; // standard output so far
};

// Pumps events until `condition` holds or `timeoutMs` has passed; for waiting
// on other processes, never a measure of speed.
template <class Condition>
bool pumpUntil(Condition &&condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

} // namespace corvane::sim
