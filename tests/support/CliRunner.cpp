/*
 * Runs a program of the build from a test and gathers its output, exit code and way of ending. The
 * setters only store what is wanted and return the runner, so calls chain up to run(). That starts
 * the process and then, until it ends or the time runs out, reads output, takes the steps whose
 * conditions hold, and waits briefly. IsolatedCli uses the same runner with a temporary home and
 * the session's variables taken out.
 */
#include "CliRunner.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <signal.h>

namespace corvane::test {

// The environment is copied at this moment; variables the test program changes later do not reach
// the run.
CliRunner::CliRunner(const char *program)
    : m_program(binPath(program))
    , m_env(QProcessEnvironment::systemEnvironment())
{
}

CliRunner &CliRunner::set(const QString &name, const QString &value)
{
    m_env.insert(name, value);
    return *this;
}

CliRunner &CliRunner::unset(const QString &name)
{
    m_env.remove(name);
    return *this;
}

CliRunner &CliRunner::workingDirectory(const QString &dir)
{
    m_workingDir = dir;
    return *this;
}

CliRunner &CliRunner::input(const QByteArray &bytes)
{
    // Being optional, even empty bytes count as input: the program then gets a pipe that ends at
    // once, not the null device.
    m_input = bytes;
    return *this;
}

CliRunner &CliRunner::timeout(int ms)
{
    m_timeoutMs = ms;
    return *this;
}

CliRunner &CliRunner::closeOutput()
{
    m_closeOutput = true;
    return *this;
}

CliRunner &CliRunner::serveEvents()
{
    m_serveEvents = true;
    return *this;
}

CliRunner &CliRunner::wrappedIn(const QStringList &command)
{
    m_wrapper = command;
    return *this;
}

CliRunner &CliRunner::then(const Condition &when, int signal)
{
    m_steps.append({when, signal});
    return *this;
}

CliRun CliRunner::run(const QStringList &args) const
{
    CliRun result;
    QProcess process;
    process.setProcessEnvironment(m_env);
    if (!m_workingDir.isEmpty())
        process.setWorkingDirectory(m_workingDir);
    if (!m_input)
        process.setStandardInputFile(QProcess::nullDevice());
    // The program follows the wrapper's own arguments: wrapper {"setpriv", "--clear-groups"} with
    // args {"--help"} runs setpriv --clear-groups corvane-cli --help.
    if (m_wrapper.isEmpty())
        process.start(m_program, args);
    else
        process.start(m_wrapper.first(), m_wrapper.mid(1) + QStringList{m_program} + args);
    result.started = process.waitForStarted();
    if (!result.started)
        return result;
    if (m_input) {
        process.write(*m_input);
        // Without the end of input a program that reads to the end would wait until the time-out.
        process.closeWriteChannel();
    }
    if (m_closeOutput)
        process.closeReadChannel(QProcess::StandardOutput);

    // Each read returns only new bytes, so they are appended. The text is decoded again from all
    // bytes, so a character split between two reads comes out whole.
    const auto collect = [&] {
        if (!m_closeOutput)
            result.stdOut += process.readAllStandardOutput();
        result.stdErr += process.readAllStandardError();
        // Conditions may read the text as well as the bytes.
        result.out = QString::fromLocal8Bit(result.stdOut);
        result.err = QString::fromLocal8Bit(result.stdErr);
    };
    QDeadlineTimer deadline(m_timeoutMs);
    qsizetype step = 0;
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Read first, so that the conditions judge the latest output.
        collect();
        // A step is taken only while the program still runs: a condition
        // met by its last words is not a signal to a live program.
        while (step < m_steps.size() && process.state() == QProcess::Running
               && (!m_steps[step].when || m_steps[step].when(result))) {
            if (m_steps[step].signal != 0)
                ::kill(pid_t(process.processId()), m_steps[step].signal);
            ++step;
            ++result.stepsReached;
        }
        if (m_serveEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // This wait also moves the process's output along; it is short so that the event loop
            // gets its turn again soon.
            process.waitForFinished(5);
        } else {
            process.waitForFinished(20);
        }
    }
    result.finished = process.state() == QProcess::NotRunning;
    if (!result.finished) {
        // `finished` was set before the kill and stays false, while bySignal becomes true and
        // exitCode stays -1.
        process.kill();
        process.waitForFinished();
    }
    // Fetches what was written between the last read and the end.
    collect();
    result.bySignal = process.exitStatus() == QProcess::CrashExit;
    if (result.finished && !result.bySignal)
        result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(result.stdOut);
    result.err = QString::fromLocal8Bit(result.stdErr);
    return result;
}

CliRun runCli(const QStringList &args)
{
    return CliRunner().run(args);
}

CliRunner::Condition errorSays(const char *text)
{
    return [text](const CliRun &soFar) { return soFar.stdErr.contains(text); };
}

CliRun IsolatedCli::run(const QStringList &args, const QMap<QString, QString> &extra) const
{
    CliRunner runner;
    // The caller's variables go in first, so the isolating ones below win over an XDG_CONFIG_HOME
    // or HOME among them.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        runner.set(it.key(), it.value());
    return runner
        .set(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")))
        .set(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")))
        .set(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")))
        .set(QStringLiteral("HOME"), m_home.path())
        .unset(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))
        .unset(QStringLiteral("CORVANE_PORT"))
        .unset(QStringLiteral("CORVANE_SERVER"))
        .timeout(120000)
        .run(args);
}

QString IsolatedCli::file(const QString &name, const QByteArray &content) const
{
    return writeFile(m_home.filePath(name), content);
}

} // namespace corvane::test
