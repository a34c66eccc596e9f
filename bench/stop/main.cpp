// bench-stop: the time from a stop (a signal) to the end of the program, in
// the phases of an operation where a stop must end it at once: a name lookup
// that takes 8 s (libcorvane-slow-lookup.so, loaded with LD_PRELOAD), a
// download that trickles, and a detector that does not answer. Each case
// runs a real program against the simulators: corvane-cli, or the window
// (corvane-updater, offscreen unless QT_QPA_PLATFORM says otherwise) during
// its check on connect. The time runs from the signal sent to the program's
// end, as a person at the terminal or the desktop waits for it.
//
// Goal: at most 100 ms in every case.

#include "DetectorSimProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

constexpr double kGoalMs = 100;
// The .invalid ending is reserved, so public DNS holds no such name. The URL in slowBase and the
// host given to the preloaded library both come from this constant, so they cannot drift apart.
constexpr char kSlowHost[] = "slow-lookup.invalid";

using Clock = std::chrono::steady_clock;

// Runs one update server as a child process on a content folder it fills first. The constructor
// blocks until the server has printed its address, for about 10 s at most; a failed start throws
// nothing and shows only as an empty base(), which main checks.
class UpdateServer
{
public:
    UpdateServer(const QString &program, const QString &folder, const QStringList &faults)
    {
        const QString models = folder + u"/models/default"_s;
        QDir().mkpath(models);
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            QFile file(models + u'/' + name);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        };
        put(u"database.version"_s, "16122026");
        // The header line takes 20 bytes and leftJustified fills the rest with 'd', so the file is
        // exactly 200000 bytes long.
        put(u"database.bin"_s, QByteArray("CORVANE-DB 16.12.26\n").leftJustified(200000, 'd'));
        put(u"firmware.version"_s, "01.06");
        put(u"firmware.bin"_s, QByteArray("CORVANE-FW 01.06\n").leftJustified(100000, 'f'));
        QStringList args{u"--content"_s, folder};
        for (const QString &fault : faults)
            args << u"--fault"_s << fault;
        // For the trickling server the arguments come out as --content FOLDER --fault
        // trickle=20@v1; with no faults only the first pair is passed.
        m_process.start(program, args);
        m_process.waitForStarted();
        // peek leaves the output in the buffer, so the expression below can match the same text
        // again. waitForReadyRead does the reading here, since no event loop is running.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !m_process.peek(4096).contains("listening on"))
            m_process.waitForReadyRead(20);
        const auto match = QRegularExpression(u"listening on (http://127\\.0\\.0\\.1:(\\d+))"_s)
                               .match(QString::fromUtf8(m_process.peek(4096)));
        if (match.hasMatch()) {
            m_base = match.captured(1);
            m_port = match.captured(2);
        }
    }
    ~UpdateServer()
    {
        // SIGTERM first, SIGKILL after 5 s; the last wait reaps the child before its QProcess
        // member is destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QString base() const { return m_base; }
    QString port() const { return m_port; }

private:
    QProcess m_process;
    QString m_base;
    QString m_port;
};

// One program run, built anew for each repetition because its environment and its ready test are
// tied to that run's own folder.
struct Case
{
    QString name;
    QString program;
    QStringList args;
    QProcessEnvironment env;
    // When to send the signal: what the program (or the lookup) has said so far.
    std::function<bool(const QByteArray &output)> ready;
    int signalNumber = SIGTERM;
    // The terminal program says what became of the operation; the window
    // closes, its check on connect silent by design.
    bool terminal = true;
};

// Handed out only for a run that ended after its signal, so the -1 never enters the statistics.
struct Outcome
{
    double stopMs = -1;
    QString note;
};

// The one source of this path: withSlowLookup passes it to the library and lookupBegan reads it
// back.
QString markFile(const QString &folder)
{
    return folder + u"/lookup.mark"_s;
}

// A file that does not exist yet counts as "not begun", so it can be polled from the moment the
// program starts. Each run has a new folder, so a mark from an earlier run cannot answer.
bool lookupBegan(const QString &folder)
{
    QFile mark(markFile(folder));
    return mark.open(QIODevice::ReadOnly) && mark.readAll().contains("lookup begins");
}

// Starts the program, polls c.ready until the phase is reached, sends the signal and times the
// end. On failure it fills *error and returns nothing; a child that did start has then been killed
// and reaped.
std::optional<Outcome> runCase(const Case &c, QString *error)
{
    QProcess process;
    process.setProcessEnvironment(c.env);
    process.setProgram(c.program);
    process.setArguments(c.args);
    // Reads from standard input meet end of file at once, so the program cannot wait on the
    // terminal of the bench.
    process.setStandardInputFile(QProcess::nullDevice());
    // Both streams land in one buffer, so the ready tests and the search for the cancel message
    // work whichever stream the program writes to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(5000)) {
        *error = u"%1 did not start"_s.arg(c.program);
        return std::nullopt;
    }
    QByteArray output;
    const QDeadlineTimer readyBy(30000);
    while (!c.ready(output)) {
        if (process.state() == QProcess::NotRunning || readyBy.hasExpired()) {
            *error = u"never got to the phase: %1"_s.arg(QString::fromLocal8Bit(output));
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        // Paces the loop as well as reading: a silent program costs one poll per 10 ms, and
        // QProcess notices the child's exit in here, which keeps state() above current.
        process.waitForReadyRead(10);
        output += process.readAll();
    }
    // In the phase for a moment, as a person would be.
    QThread::msleep(200);
    // Read before the signal goes out, so its delivery is part of the measured time.
    const Clock::time_point sent = Clock::now();
    ::kill(pid_t(process.processId()), c.signalNumber);
    // The limit is far above the 8 s lookup on purpose of measuring: a program that sat the lookup
    // out would end after about 7800 ms and be reported as a slow stop, not as a broken run.
    if (!process.waitForFinished(30000)) {
        *error = u"did not end within 30 s of the signal"_s;
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    Outcome outcome;
    outcome.stopMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    // Collects what was printed after the last poll, which includes anything said in reply to the
    // signal. The note made from it is only shown; it does not decide whether the goal is met.
    output += process.readAll();
    if (!c.terminal)
        outcome.note = u"(the window closed)"_s;
    else
        outcome.note = QString::fromLocal8Bit(output).contains(u"Операция отменена"_s) ? u"\"Операция отменена\""_s
                                                                                      : u"no \"Операция отменена\""_s;
    return outcome;
}

// Gives the program empty home and XDG folders below the run's folder, so neither the user's
// settings nor an earlier run's can change the result.
QProcessEnvironment isolated(const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s, u"XDG_DATA_HOME"_s, u"XDG_STATE_HOME"_s}) {
        const QString path = folder + u'/' + name.toLower();
        QDir().mkpath(path);
        // The XDG rules ask for a runtime directory that only its owner can access; the other
        // folders get the same mode.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(name, path);
    }
    // Inherited values would compete with the port and server a case chooses. The window case
    // inserts its own two afterwards, so this removal has to come first.
    for (const QString &name : {u"CORVANE_PORT"_s, u"CORVANE_SERVER"_s, u"DBUS_SESSION_BUS_ADDRESS"_s})
        env.remove(name);
    if (!env.contains(u"QT_QPA_PLATFORM"_s))
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// Works on its own copy of the environment. The dynamic linker loads an LD_PRELOAD library ahead
// of the others, so its functions take precedence; a value inherited from the caller is replaced.
QProcessEnvironment withSlowLookup(QProcessEnvironment env, const QString &bin, const QString &folder)
{
    env.insert(u"LD_PRELOAD"_s, bin + u"/libcorvane-slow-lookup.so"_s);
    env.insert(u"CORVANE_SLOW_LOOKUP_HOST"_s, QString::fromLatin1(kSlowHost));
    env.insert(u"CORVANE_SLOW_LOOKUP_MS"_s, u"8000"_s);
    env.insert(u"CORVANE_SLOW_LOOKUP_MARK"_s, markFile(folder));
    return env;
}

// Sorts its own copy. {30, 10, 20} gives 20, {10, 20, 30, 40} gives 25, and an empty list gives
// -1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? -1 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Time from a stop to the program's end, in each phase of an operation.\n"
                                     u"Goal: at most 100 ms."_s);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Runs of each case (default 3)."_s, u"N"_s, u"3"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Run the cases whose name holds TEXT."_s, u"TEXT"_s);
    parser.addOptions({runsOption, onlyOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const QString bin = QCoreApplication::applicationDirPath();
    const QString cli = bin + u"/corvane-cli"_s;

    // Declared before the servers and detectors, so it is destroyed after them and the folder
    // outlives the processes that use it.
    QTemporaryDir work;
    UpdateServer server(bin + u"/corvane-update-server"_s, work.filePath(u"server"_s), {});
    UpdateServer trickle(bin + u"/corvane-update-server"_s, work.filePath(u"trickle"_s), {u"trickle=20@v1"_s});
    if (server.base().isEmpty() || trickle.base().isEmpty()) {
        std::fprintf(stderr, "bench-stop: the update server did not start\n");
        return 1;
    }
    // The port of the ordinary server under the slow name, so a program given this address has to
    // resolve the name before it can connect.
    const QString slowBase = u"http://%1:%2"_s.arg(QString::fromLatin1(kSlowHost), server.port());

    std::printf("bench-stop: %d run(s) of each case; a name lookup takes 8 s\n", runs);
    std::printf("  %-52s %10s %10s   %s\n", "case", "median ms", "max ms", "said");
    // Counts across all cases and is never reset, so no two runs share a folder.
    int made = 0;
    bool met = true;
    const auto caseNamed = [&](const char *name) {
        return parser.value(onlyOption).isEmpty() || QString::fromUtf8(name).contains(parser.value(onlyOption));
    };
    // Calls make once per run, so each run gets a fresh folder and environment. The first broken
    // run ends the case without figures and marks the goal as not met; the later cases still run.
    const auto report = [&](const char *name, const std::function<std::optional<Case>(const QString &folder,
                                                                                       QString *error)> &make) {
        if (!caseNamed(name))
            return;
        std::vector<double> times;
        QString said;
        for (int i = 0; i < runs; ++i) {
            const QString folder = work.filePath(u"case%1"_s.arg(++made));
            QDir().mkpath(folder);
            QString error;
            const std::optional<Case> c = make(folder, &error);
            const std::optional<Outcome> outcome = c ? runCase(*c, &error) : std::nullopt;
            if (!outcome) {
                std::printf("  %-52s broken: %s\n", name, qPrintable(error));
                met = false;
                return;
            }
            times.push_back(outcome->stopMs);
            said = outcome->note;
        }
        const double longest = *std::max_element(times.begin(), times.end());
        // The longest run decides, not the median: 40, 60 and 130 ms have a median of 60 but miss
        // the goal.
        met = met && longest <= kGoalMs;
        std::printf("  %-52s %10.1f %10.1f   %s\n", name, median(times), longest, qPrintable(said));
    };

    report("corvane-cli reset-login, SIGINT in a name lookup", [&](const QString &folder, QString *) {
        Case c;
        c.program = cli;
        c.args = {u"--server"_s, slowBase, u"reset-login"_s, u"--yes"_s};
        c.env = withSlowLookup(isolated(folder), bin, folder);
        c.ready = [folder](const QByteArray &) { return lookupBegan(folder); };
        c.signalNumber = SIGINT;
        return std::optional<Case>(c);
    });

    // The detector for the cases that identify it; a silent one for the last.
    const auto withDetector = [&](const QString &folder, const QStringList &simArgs, QString *error,
                                  std::vector<std::unique_ptr<corvane::sim::DetectorSimProcess>> &keep) {
        // Returns the simulator's link, or an empty string with the reason in *error. The object
        // moves into keep because the program under test starts only after this lambda has
        // returned.
        auto sim = std::make_unique<corvane::sim::DetectorSimProcess>(bin + u"/corvane-detector-sim"_s,
                                                                      folder + u"/detector"_s);
        sim->setStateDir(QString());
        if (!sim->start(simArgs, error))
            return QString();
        const QString link = sim->link();
        keep.push_back(std::move(sim));
        return link;
    };
    // Holds every simulator started until main returns; reports append to it and nothing is
    // removed in between.
    std::vector<std::unique_ptr<corvane::sim::DetectorSimProcess>> detectors;

    report("the window, SIGTERM in its check's name lookup", [&](const QString &folder, QString *error) {
        const QString link = withDetector(folder, {}, error, detectors);
        if (link.isEmpty())
            return std::optional<Case>();
        Case c;
        c.program = bin + u"/corvane-updater"_s;
        c.terminal = false;
        c.env = withSlowLookup(isolated(folder), bin, folder);
        // The window gets its port and server through the environment, where the terminal cases
        // use arguments.
        c.env.insert(u"CORVANE_PORT"_s, link);
        c.env.insert(u"CORVANE_SERVER"_s, slowBase);
        c.ready = [folder](const QByteArray &) { return lookupBegan(folder); };
        return std::optional<Case>(c);
    });

    report("corvane-cli update-db, SIGINT in a download", [&](const QString &folder, QString *error) {
        const QString link = withDetector(folder, {}, error, detectors);
        if (link.isEmpty())
            return std::optional<Case>();
        Case c;
        c.program = cli;
        c.args = {u"--port"_s, link, u"--server"_s, trickle.base(), u"update-db"_s};
        c.env = isolated(folder);
        c.ready = [](const QByteArray &output) {
            // Waits for the program's own progress line, compared as UTF-8 bytes. If that wording
            // changes, the case ends as "never got to the phase".
            return output.contains(QString(u"Загрузка файла с базой данных с сервера"_s).toUtf8());
        };
        c.signalNumber = SIGINT;
        return std::optional<Case>(c);
    });

    report("corvane-cli info, SIGTERM with a silent detector", [&](const QString &folder, QString *error) {
        const QString link = withDetector(folder, {u"--no-answer"_s}, error, detectors);
        if (link.isEmpty())
            return std::optional<Case>();
        Case c;
        c.program = cli;
        c.args = {u"--port"_s, link, u"info"_s};
        c.env = isolated(folder);
        // Nothing marks this phase from outside, so the 200 ms pause in runCase is all the time
        // the program has to reach its wait for an answer.
        c.ready = [](const QByteArray &) { return true; };
        return std::optional<Case>(c);
    });

    std::printf("  goal: at most %.0f ms in every case: %s\n", kGoalMs, met ? "met" : "NOT met");
    // A missed goal or a broken case still exits with 0; only an update server that fails to start
    // gives 1.
    return 0;
}
