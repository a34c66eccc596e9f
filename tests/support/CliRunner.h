#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace corvane::test {

// What one run of a program left behind.
struct CliRun
{
    int exitCode = -1;      // -1 when it ended by a signal or was stopped at the time-out
    bool started = false;
    bool finished = false;  // ended on its own within the time-out
    bool bySignal = false;  // ended by a signal (ours or its own)
    int stepsReached = 0;   // how many of the steps' conditions held while it still ran
    QByteArray stdOut;      // as written
    QByteArray stdErr;
    QString out;            // the same, decoded as the terminal would
    QString err;
};

// Runs corvane-cli (or another program of ours) to its end: arguments,
// environment, standard input, a time-out, and signals sent once a condition
// on what it has said so far holds. Standard input is the null device unless
// input is given, so that nothing waits for a terminal.
class CliRunner
{
public:
    using Condition = std::function<bool(const CliRun &soFar)>;

    explicit CliRunner(const char *program = "corvane-cli");

    // The environment starts as this test program's own.
    CliRunner &set(const QString &name, const QString &value);
    CliRunner &unset(const QString &name);
    CliRunner &workingDirectory(const QString &dir);
    CliRunner &input(const QByteArray &bytes);
    CliRunner &timeout(int ms);
    // Runs the program through this command (which execs it in its own
    // place, as setpriv does); empty: directly.
    CliRunner &wrappedIn(const QStringList &command);
    // The test's end of standard output is closed once the program runs.
    CliRunner &closeOutput();
    // The test's event loop runs while the program does: for services the
    // test plays itself (on a message bus, say).
    CliRunner &serveEvents();
    // Once `when` holds (none: at once), sends `signal` (0: only waits). Steps
    // are taken in order, each only while the program still runs.
    CliRunner &then(const Condition &when, int signal = 0);

    CliRun run(const QStringList &args) const;

private:
    struct Step
    {
        Condition when;
        int signal;
    };

    QString m_program;
    QStringList m_wrapper;
    QProcessEnvironment m_env;
    QString m_workingDir;
    std::optional<QByteArray> m_input;
    int m_timeoutMs = 60000;
    bool m_closeOutput = false;
    bool m_serveEvents = false;
    QList<Step> m_steps;
};

// corvane-cli with configuration folders and a home of its own, no session
// bus, and none of the port or server variables of whoever runs the tests:
// no account or setting of theirs is read or written.
class IsolatedCli
{
public:
    // `extra`: more of the environment (a language, say).
    CliRun run(const QStringList &args, const QMap<QString, QString> &extra = {}) const;
    // A file in that home, for the commands' arguments.
    QString file(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir m_home;
};

// corvane-cli with these arguments and nothing else set.
CliRun runCli(const QStringList &args);

// A condition: standard error holds this text.
CliRunner::Condition errorSays(const char *text);

} // namespace corvane::test
