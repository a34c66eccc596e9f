// bench-idle: the processor time the window spends while it only watches for
// the detector. It starts corvane-updater with a settings folder, runtime
// folder and home of its own, lets it settle, then reads the process's CPU
// time over a measured span (120 s by default):
//   - no detector: the window searches the system's USB serial ports;
//   - a detector: corvane-detector-sim on a pseudo-terminal, named to the
//     window through CORVANE_PORT, identified before the span starts.
// The goal is at most 0.02 % of one core in both cases.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr double kGoalPercent = 0.02;

void say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

struct CpuTime
{
    qint64 clockTicks = 0; // utime + stime of the whole process, all threads
    qint64 runNs = 0;      // time on a processor, summed over the threads alive now
    int threads = 0;
};

std::optional<CpuTime> cpuTime(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name may hold blanks; the fields after it are plain.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the man page, utime 14, stime 15.
    if (fields.size() < 13)
        return std::nullopt;
    CpuTime time;
    time.clockTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + u"/schedstat"_s);
        if (schedstat.open(QIODevice::ReadOnly)) {
            time.runNs += schedstat.readAll().split(' ').value(0).toLongLong();
            ++time.threads;
        }
    }
    return time;
}

struct Result
{
    QString name;
    double seconds = 0;
    qint64 clockTicks = 0;
    double cpuMs = 0;
    double percent = 0;
    int threads = 0;
};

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

class Window
{
public:
    ~Window() { stop(); }

    bool start(const QString &program, const QString &folder, const QString &port, QString *error)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A home of its own: no configured port, no settings of the person
        // running the benchmark, and no instance of theirs holding the lock.
        for (const QString &name : {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s}) {
            const QString path = folder + u'/' + name.toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(name, path);
        }
        env.remove(u"CORVANE_PORT"_s);
        // The check on connect asks a server where nobody listens, never the
        // maker's: it fails at once and leaves the window idle.
        env.insert(u"CORVANE_SERVER"_s, u"http://127.0.0.1:9"_s);
        if (!port.isEmpty())
            env.insert(u"CORVANE_PORT"_s, port);
        if (!env.contains(u"QT_QPA_PLATFORM"_s))
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(program);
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
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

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
};

// Lets the window run for the span and reads its CPU time around it.
std::optional<Result> measure(Window &window, const QString &name, int seconds, QString *error)
{
    const auto before = cpuTime(window.pid());
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const auto after = cpuTime(window.pid());
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    if (!before || !after || !window.running()) {
        *error = u"the window ended during the span: %1"_s.arg(window.output());
        return std::nullopt;
    }
    Result result;
    result.name = name;
    result.seconds = elapsed;
    result.clockTicks = after->clockTicks - before->clockTicks;
    result.cpuMs = double(after->runNs - before->runNs) / 1e6;
    result.percent = result.cpuMs / (elapsed * 1000.0) * 100.0;
    result.threads = after->threads;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Processor time of the idle window (corvane-updater) over a span, with no detector and with one.\n"
        u"The window runs offscreen unless QT_QPA_PLATFORM says otherwise. Goal: at most 0.1 % of one core."_s);
    parser.addHelpOption();
    const QCommandLineOption secondsOption(u"seconds"_s, u"Length of each measured span (default 120)."_s, u"N"_s,
                                           u"120"_s);
    const QCommandLineOption settleOption(u"settle"_s, u"Seconds to let the window start before measuring (default 5)."_s,
                                          u"N"_s, u"5"_s);
    const QCommandLineOption programOption(u"program"_s, u"The window program (default: beside this benchmark)."_s,
                                           u"PATH"_s, here + u"/corvane-updater"_s);
    const QCommandLineOption simulatorOption(u"simulator"_s, u"The detector simulator (default: beside this benchmark)."_s,
                                             u"PATH"_s, here + u"/corvane-detector-sim"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Run one case: none or detector."_s, u"CASE"_s);
    parser.addOptions({secondsOption, settleOption, programOption, simulatorOption, onlyOption});
    parser.process(app);

    bool ok = false;
    const int seconds = parser.value(secondsOption).toInt(&ok);
    if (!ok || seconds < 1) {
        say(u"bench-idle: --seconds takes a whole number of seconds\n"_s);
        return 2;
    }
    const int settle = qMax(1, parser.value(settleOption).toInt());
    const QString only = parser.value(onlyOption);
    if (!only.isEmpty() && only != u"none"_s && only != u"detector"_s) {
        say(u"bench-idle: --only takes none or detector\n"_s);
        return 2;
    }

    QTemporaryDir folder;
    if (!folder.isValid()) {
        say(u"bench-idle: no temporary folder\n"_s);
        return 1;
    }
    int ttys = int(QDir(u"/sys/class/tty"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    say(u"window: %1\nthis machine: %2 ttys, clock tick %3 ms, %4 s per case after %5 s to settle\n\n"_s.arg(
        parser.value(programOption))
            .arg(ttys)
            .arg(1000.0 / double(sysconf(_SC_CLK_TCK)))
            .arg(seconds)
            .arg(settle));

    QList<Result> results;
    QString error;
    say(u"%1  %2  %3  %4  %5\n"_s.arg(u"case"_s, -12)
            .arg(u"span s"_s, 7)
            .arg(u"clock ticks"_s, 11)
            .arg(u"CPU ms"_s, 8)
            .arg(u"% of a core"_s, 11));
    const auto report = [&](const Result &r) {
        say(u"%1  %2  %3  %4  %5%6\n"_s.arg(r.name, -12)
                .arg(r.seconds, 7, 'f', 1)
                .arg(r.clockTicks, 11)
                .arg(r.cpuMs, 8, 'f', 1)
                .arg(r.percent, 11, 'f', 3)
                .arg(r.percent <= kGoalPercent ? QString() : u"  (over the goal)"_s));
        results.append(r);
    };
    if (only.isEmpty() || only == u"none"_s) {
        Window window;
        if (!window.start(parser.value(programOption), folder.filePath(u"none"_s), {}, &error)) {
            say(u"bench-idle: %1\n"_s.arg(error));
            return 1;
        }
        QThread::sleep(static_cast<unsigned long>(settle));
        const auto result = measure(window, u"no detector"_s, seconds, &error);
        if (!result) {
            say(u"bench-idle: %1\n"_s.arg(error));
            return 1;
        }
        report(*result);
    }
    if (only.isEmpty() || only == u"detector"_s) {
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"detector"_s), &error)) {
            say(u"bench-idle: %1\n"_s.arg(error));
            return 1;
        }
        Window window;
        if (!window.start(parser.value(programOption), folder.filePath(u"detector-window"_s), simulator.link(),
                          &error)) {
            say(u"bench-idle: %1\n"_s.arg(error));
            return 1;
        }
        // Measured once the window has identified the detector, as it sits
        // on a desk with the detector plugged in.
        const QDeadlineTimer identified(std::chrono::seconds(settle + 10));
        while (!simulator.answered() && !identified.hasExpired())
            QThread::msleep(100);
        if (!simulator.answered()) {
            say(u"bench-idle: the window did not identify the simulated detector: %1\n"_s.arg(window.output()));
            return 1;
        }
        QThread::sleep(static_cast<unsigned long>(settle));
        const auto result = measure(window, u"a detector"_s, seconds, &error);
        if (!result) {
            say(u"bench-idle: %1\n"_s.arg(error));
            return 1;
        }
        report(*result);
    }

    bool met = true;
    for (const Result &r : results)
        met = met && r.percent <= kGoalPercent;
    say(met ? u"\ngoal met: at most %1 % of a core\n"_s.arg(kGoalPercent)
            : u"\ngoal NOT met: at most %1 % of a core\n"_s.arg(kGoalPercent));
    return met ? 0 : 1;
}
