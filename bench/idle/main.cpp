// bench-idle: what a program of ours costs while it only waits: the
// processor time and the wake-ups (voluntary context switches of all its
// threads, read from /proc) over a measured span. Each case runs with a
// settings folder, runtime folder and home of its own:
//   - no detector: corvane-updater searches the system's USB serial ports;
//   - a detector: corvane-detector-sim on a pseudo-terminal, named to the
//     window through CORVANE_PORT, identified before the span starts;
//   - selection window: the window (this program's child, with the window's
//     own code) with a detector, its selection of voice prompts open and
//     nobody choosing;
//   - notification wait: corvane-cli check --notify waiting for a click on
//     its notification, with a notification service (played here, on a
//     message bus of our own) that shows it and never answers.
// The goals: at most 0.02 % of one core in the first two cases, at most one
// wake-up a second in the last two.

#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "app/TMainForm.h"
#include "content/TFormSelectSound.h"
#include "device/DeviceLink.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr double kGoalPercent = 0.02;
constexpr double kGoalWakeUpsPerSecond = 1.0;

void say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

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
        ThreadTime thread;
        QFile schedstat(tasks.filePath(task) + u"/schedstat"_s);
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        thread.runNs = schedstat.readAll().split(' ').value(0).toLongLong();
        QFile status(tasks.filePath(task) + u"/status"_s);
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    thread.wakeUps = line.mid(24).trimmed().toLongLong();
        }
        time.threads.insert(task, thread);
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
        for (const QString &name : {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s, u"XDG_DATA_HOME"_s}) {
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
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        runFor(50);
    }
    return true;
}

// Lets the program run for the span and reads its CPU time around it.
std::optional<Result> measure(Program &program, const QString &name, int seconds, QString *error)
{
    const auto before = cpuTime(program.pid());
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const auto after = cpuTime(program.pid());
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    if (!before || !after || !program.running()) {
        *error = u"the program ended during the span: %1"_s.arg(program.output());
        return std::nullopt;
    }
    Result result;
    result.name = name;
    result.seconds = elapsed;
    result.clockTicks = after->clockTicks - before->clockTicks;
    const ThreadTime done = after->since(*before);
    result.cpuMs = double(done.runNs) / 1e6;
    result.percent = result.cpuMs / (elapsed * 1000.0) * 100.0;
    result.wakeUps = done.wakeUps;
    result.wakeUpsPerSecond = double(result.wakeUps) / elapsed;
    result.threads = int(after->threads.size());
    return result;
}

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

// The child of the selection case: the window as corvane-updater runs it,
// with a detector; once it is identified "Загрузить звук" is clicked, and the
// selection window stays open until the program is ended.
int selectionWindowChild(int argc, char **argv)
{
    corvane::CorvaneApplication app(argc, argv);
    QTimer ready;
    ready.setInterval(100);
    QObject::connect(&ready, &QTimer::timeout, [&ready] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<corvane::TMainForm *>(widget);
            if (!form || !form->link().isConnected() || form->isBusy())
                continue;
            ready.stop();
            QTimer::singleShot(500, [] {
                for (QWidget *open : QApplication::topLevelWidgets())
                    if (qobject_cast<corvane::TFormSelectSound *>(open) && open->isVisible())
                        std::printf("selection window open\n");
                std::fflush(stdout);
            });
            // Runs until the selection ends: that is the wait measured.
            form->findChild<QPushButton *>(u"bbtnLoadSound"_s)->click();
            return;
        }
    });
    ready.start();
    return corvane::runUpdater(app);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--selection-window-child") == 0)
            return selectionWindowChild(argc, argv);

    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Processor time and wake-ups of our programs while they wait: the idle window with no detector and with\n"
        u"one, the open selection window, and corvane-cli check --notify waiting for a click.\n"
        u"The window runs offscreen unless QT_QPA_PLATFORM says otherwise."_s);
    parser.addHelpOption();
    const QCommandLineOption secondsOption(u"seconds"_s, u"Length of each idle span (default 120)."_s, u"N"_s,
                                           u"120"_s);
    const QCommandLineOption waitSecondsOption(
        u"wait-seconds"_s, u"Length of the selection and notification spans (default 30, at most 50)."_s, u"N"_s,
        u"30"_s);
    const QCommandLineOption settleOption(u"settle"_s, u"Seconds to let the window start before measuring (default 5)."_s,
                                          u"N"_s, u"5"_s);
    const QCommandLineOption programOption(u"program"_s, u"The window program (default: beside this benchmark)."_s,
                                           u"PATH"_s, here + u"/corvane-updater"_s);
    const QCommandLineOption simulatorOption(u"simulator"_s, u"The detector simulator (default: beside this benchmark)."_s,
                                             u"PATH"_s, here + u"/corvane-detector-sim"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Run one case: none, detector, selection or notify."_s, u"CASE"_s);
    parser.addOptions({secondsOption, waitSecondsOption, settleOption, programOption, simulatorOption, onlyOption});
    parser.process(app);

    bool ok = false;
    const int seconds = parser.value(secondsOption).toInt(&ok);
    if (!ok || seconds < 1) {
        say(u"bench-idle: --seconds takes a whole number of seconds\n"_s);
        return 2;
    }
    const int waitSeconds = qBound(1, parser.value(waitSecondsOption).toInt(), 50);
    const int settle = qMax(1, parser.value(settleOption).toInt());
    const QString only = parser.value(onlyOption);
    const QStringList cases{u"none"_s, u"detector"_s, u"selection"_s, u"notify"_s};
    if (!only.isEmpty() && !cases.contains(only)) {
        say(u"bench-idle: --only takes none, detector, selection or notify\n"_s);
        return 2;
    }
    const auto wanted = [&only](const QString &name) { return only.isEmpty() || only == name; };

    QTemporaryDir folder;
    if (!folder.isValid()) {
        say(u"bench-idle: no temporary folder\n"_s);
        return 1;
    }
    int ttys = int(QDir(u"/sys/class/tty"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    say(u"window: %1\nthis machine: %2 ttys, clock tick %3 ms, %4 s per idle case, %5 s per waiting case, after %6 s "
        u"to settle\n\n"_s.arg(parser.value(programOption))
            .arg(ttys)
            .arg(1000.0 / double(sysconf(_SC_CLK_TCK)))
            .arg(seconds)
            .arg(waitSeconds)
            .arg(settle));

    QList<Result> results;
    QString error;
    say(u"%1  %2  %3  %4  %5  %6  %7\n"_s.arg(u"case"_s, -18)
            .arg(u"span s"_s, 7)
            .arg(u"clock ticks"_s, 11)
            .arg(u"CPU ms"_s, 8)
            .arg(u"% of a core"_s, 11)
            .arg(u"wake-ups"_s, 8)
            .arg(u"per s"_s, 7));
    const auto report = [&](Result r, double goalPercent, double goalWakeUps) {
        r.goalPercent = goalPercent;
        r.goalWakeUps = goalWakeUps;
        say(u"%1  %2  %3  %4  %5  %6  %7%8\n"_s.arg(r.name, -18)
                .arg(r.seconds, 7, 'f', 1)
                .arg(r.clockTicks, 11)
                .arg(r.cpuMs, 8, 'f', 1)
                .arg(r.percent, 11, 'f', 3)
                .arg(r.wakeUps, 8)
                .arg(r.wakeUpsPerSecond, 7, 'f', 2)
                .arg(r.met() ? QString() : u"  (over the goal)"_s));
        results.append(r);
    };
    const auto fail = [](const QString &why) {
        say(u"bench-idle: %1\n"_s.arg(why));
        return 1;
    };
    if (wanted(u"none"_s)) {
        Program window;
        if (!window.start(parser.value(programOption), {}, folder.filePath(u"none"_s), {}, &error))
            return fail(error);
        QThread::sleep(static_cast<unsigned long>(settle));
        const auto result = measure(window, u"no detector"_s, seconds, &error);
        if (!result)
            return fail(error);
        report(*result, kGoalPercent, -1);
    }
    if (wanted(u"detector"_s)) {
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"detector"_s), &error))
            return fail(error);
        Program window;
        if (!window.start(parser.value(programOption), {}, folder.filePath(u"detector-window"_s),
                          {{u"CORVANE_PORT"_s, simulator.link()}}, &error))
            return fail(error);
        // Measured once the window has identified the detector, as it sits
        // on a desk with the detector plugged in.
        const QDeadlineTimer identified(std::chrono::seconds(settle + 10));
        while (!simulator.answered() && !identified.hasExpired())
            QThread::msleep(100);
        if (!simulator.answered())
            return fail(u"the window did not identify the simulated detector: %1"_s.arg(window.output()));
        QThread::sleep(static_cast<unsigned long>(settle));
        const auto result = measure(window, u"a detector"_s, seconds, &error);
        if (!result)
            return fail(error);
        report(*result, kGoalPercent, -1);
    }
    if (wanted(u"selection"_s)) {
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"selection"_s), &error))
            return fail(error);
        Program window;
        if (!window.start(QCoreApplication::applicationFilePath(), {u"--selection-window-child"_s},
                          folder.filePath(u"selection-window"_s), {{u"CORVANE_PORT"_s, simulator.link()}}, &error))
            return fail(error);
        if (!waitUntil([&] { return window.output().contains(u"selection window open"_s); }, (settle + 20) * 1000))
            return fail(u"the selection window did not open: %1"_s.arg(window.output()));
        runFor(settle * 1000);
        const auto result = measure(window, u"selection window"_s, waitSeconds, &error);
        if (!result)
            return fail(error);
        report(*result, -1, kGoalWakeUpsPerSecond);
    }
    if (wanted(u"notify"_s)) {
        Bus bus;
        if (!bus.start(folder.filePath(u"bus"_s)))
            return fail(u"no message bus (dbus-daemon)"_s);
        SilentNotifications notifications;
        QDBusConnection connection = bus.connection();
        if (!connection.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                       QDBusConnection::ExportAllSlots)
            || !connection.registerService(u"org.freedesktop.Notifications"_s))
            return fail(u"the notification service could not be registered"_s);
        UpdateServer server;
        if (!server.start(here + u"/corvane-update-server"_s, folder.filePath(u"server"_s)))
            return fail(u"the update server did not start"_s);
        Simulator simulator;
        if (!simulator.start(parser.value(simulatorOption), folder.filePath(u"notify"_s), &error))
            return fail(error);
        Program cli;
        if (!cli.start(here + u"/corvane-cli"_s,
                       {u"--port"_s, simulator.link(), u"--server"_s, server.base(), u"check"_s, u"--notify"_s},
                       folder.filePath(u"notify-cli"_s), {{u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address()}}, &error))
            return fail(error);
        if (!waitUntil([&] { return notifications.shown > 0; }, 30000))
            return fail(u"no notification came: %1"_s.arg(cli.output()));
        runFor(1000);
        const auto result = measure(cli, u"notification wait"_s, waitSeconds, &error);
        if (!result)
            return fail(error);
        report(*result, -1, kGoalWakeUpsPerSecond);
    }

    bool met = true;
    for (const Result &r : results)
        met = met && r.met();
    say(met ? u"\ngoals met: at most %1 % of a core idle, at most %2 wake-up(s) a second waiting\n"_s.arg(kGoalPercent)
                  .arg(kGoalWakeUpsPerSecond)
            : u"\ngoals NOT met: at most %1 % of a core idle, at most %2 wake-up(s) a second waiting\n"_s
                  .arg(kGoalPercent)
                  .arg(kGoalWakeUpsPerSecond));
    return met ? 0 : 1;
}

#include "main.moc"
