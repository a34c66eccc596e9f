#pragma once

// What bench-idle measures and how: the processor time and wake-ups of a
// process's threads read from /proc, a program of ours started in a home of
// its own, and the span it is left to wait.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <optional>

namespace corvane::bench {

using namespace Qt::StringLiterals;

// Writes to standard output at once.
void say(const QString &text);

// What one thread has done so far.
struct ThreadTime
{
    qint64 runNs = 0;   // time on a processor
    qint64 wakeUps = 0; // voluntary context switches
};

struct CpuTime
{
    qint64 clockTicks = 0; // utime + stime of the whole process, all threads
    QHash<QString, ThreadTime> threads; // by thread id, the threads alive now

    // Over the threads alive at the end: what each did since the start (all
    // of it for one that began meanwhile). A thread that ended meanwhile
    // took its counts with it.
    ThreadTime since(const CpuTime &before) const
    {
        ThreadTime sum;
        for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
            const ThreadTime earlier = before.threads.value(it.key());
            sum.runNs += it->runNs - earlier.runNs;
            sum.wakeUps += it->wakeUps - earlier.wakeUps;
        }
        return sum;
    }
};

std::optional<CpuTime> cpuTime(qint64 pid);

struct Result
{
    QString name;
    double seconds = 0;
    qint64 clockTicks = 0;
    double cpuMs = 0;
    double percent = 0;
    qint64 wakeUps = 0;
    double wakeUpsPerSecond = 0;
    int threads = 0;
    double goalPercent = -1;   // the goal it is held to: processor time,
    double goalWakeUps = -1;   // or wake-ups a second
    bool met() const
    {
        // Wake-ups are whole: one a second is at most as many as the span
        // has seconds begun.
        return (goalPercent < 0 || percent <= goalPercent)
            && (goalWakeUps < 0 || double(wakeUps) <= std::ceil(seconds) * goalWakeUps);
    }
};

// A program of ours under measurement, with a home of its own: no
// configured port, no settings of the person running the benchmark, and no
// instance of theirs holding the lock.
class Program
{
public:
    ~Program() { stop(); }

    bool start(const QString &program, const QStringList &args, const QString &folder,
               const QList<QPair<QString, QString>> &extraEnv, QString *error)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s, u"XDG_DATA_HOME"_s, u"XDG_STATE_HOME"_s}) {
            const QString path = folder + u'/' + name.toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(name, path);
        }
        env.remove(u"CORVANE_PORT"_s);
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        // The check on connect asks a server where nobody listens, never the
        // maker's: it fails at once and leaves the window idle.
        env.insert(u"CORVANE_SERVER"_s, u"http://127.0.0.1:9"_s);
        for (const auto &[name, value] : extraEnv)
            env.insert(name, value);
        if (!env.contains(u"QT_QPA_PLATFORM"_s))
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            *error = u"%1 did not start: %2"_s.arg(program, m_process.errorString());
            return false;
        }
        return true;
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // What it said so far (kept, so that it can be asked again).
    QString output()
    {
        m_output += m_process.readAll();
        return QString::fromLocal8Bit(m_output);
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

private:
    QProcess m_process;
    QByteArray m_output;
};

// Runs this program's event loop for a while (the notification service
// played here answers meanwhile).
void runFor(int ms);

bool waitUntil(const std::function<bool()> &condition, int ms);

// Lets the program run for the span and reads its CPU time around it.
std::optional<Result> measure(Program &program, const QString &name, int seconds, QString *error);

} // namespace corvane::bench
