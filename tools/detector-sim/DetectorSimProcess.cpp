/*
 * Runs the simulator as a child process and watches it from outside, through its standard output,
 * its published link and its journal file. start() launches it and waits for readiness, stop()
 * ends it, and the signal methods in between poll the link until the change shows. Output is
 * collected in m_said, which start() clears and waitForOutput() keeps extending. The journal is
 * read afresh from disk at each call, so no reading position is kept.
 */
#include "DetectorSimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <signal.h>

namespace corvane::sim {

// m_temporary is declared before m_folder in the class and so is constructed first; moving it
// below would take path() from an object that does not exist yet.
DetectorSimProcess::DetectorSimProcess(QString program, QString folder)
    : m_folder(folder.isEmpty() ? m_temporary.path() : std::move(folder))
    , m_program(std::move(program))
{
    m_stateDir = m_folder + QStringLiteral("/state");
}

DetectorSimProcess::~DetectorSimProcess()
{
    stop();
}

bool DetectorSimProcess::start(const QStringList &extraArgs, QString *error)
{
    QString why;
    QDir().mkpath(m_folder);
    m_process.setProgram(m_program);
    QStringList args{QStringLiteral("--link"), link(), QStringLiteral("--journal"), journalPath()};
    if (!m_stateDir.isEmpty())
        args << QStringLiteral("--state") << m_stateDir;
    m_process.setArguments(args + extraArgs);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start();
    // waitForOutput() searches the same buffer, so text printed before the simulator was ready can
    // still be found later.
    QByteArray &said = m_said;
    said.clear();
    if (!m_process.waitForStarted(10000)) {
        why = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
    } else {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            said += m_process.readAllStandardOutput();
            if (said.contains("ready on /dev/pts/") && QFileInfo::exists(link()))
                return true;
            m_process.waitForReadyRead(10);
        }
        why = QStringLiteral("the simulator did not get ready (%1): %2%3")
                  .arg(m_process.state() == QProcess::NotRunning ? QStringLiteral("exited") : QStringLiteral("timed out"),
                       QString::fromLocal8Bit(said), QString::fromLocal8Bit(m_process.readAllStandardError()));
    }
    stop();
    if (error)
        *error = why;
    return false;
}

bool DetectorSimProcess::waitForOutput(const QByteArray &text, int timeoutMs)
{
    return pumpUntil(
        [&] {
            m_said += m_process.readAllStandardOutput();
            return m_said.contains(text);
        },
        timeoutMs);
}

// Returning early when nothing runs matters: the pid is then 0, and kill() with 0 signals the
// caller's whole process group. A process still alive 30 seconds after SIGTERM is killed and
// reported as -1.
int DetectorSimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(pid(), SIGTERM);
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished();
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray DetectorSimProcess::stored(const QString &name) const
{
    QFile file(storedPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString DetectorSimProcess::ptyPath() const
{
    return QFileInfo(link()).symLinkTarget();
}

bool DetectorSimProcess::unplug(int timeoutMs)
{
    ::kill(pid(), SIGUSR1);
    // exists() follows the symbolic link, so a link whose pseudo-terminal is gone already counts
    // as absent.
    return pumpUntil([this] { return !QFileInfo::exists(link()); }, timeoutMs);
}

bool DetectorSimProcess::plugBack(int timeoutMs)
{
    ::kill(pid(), SIGUSR2);
    return pumpUntil([this] { return QFileInfo::exists(link()); }, timeoutMs);
}

QList<QJsonObject> DetectorSimProcess::journal() const
{
    QFile file(journalPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    // Cuts off a line still being written: with the last newline at index 2, 3 bytes are kept.
    // Without a newline the index is -1 and nothing is kept.
    text.truncate(text.lastIndexOf('\n') + 1);
    QList<QJsonObject> lines;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QList<QJsonObject> DetectorSimProcess::journalWith(const QString &key) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : journal()) {
        if (line.contains(key))
            found.append(line);
    }
    return found;
}

int DetectorSimProcess::infoRequests() const
{
    int count = 0;
    for (const QJsonObject &line : journalWith(QStringLiteral("frame")))
        count += line.value(QStringLiteral("frame")).toString() == QStringLiteral("info");
    return count;
}

bool DetectorSimProcess::waitForJournal(const QString &key, qsizetype count, int timeoutMs) const
{
    return pumpUntil([&] { return journalWith(key).size() >= count; }, timeoutMs);
}

} // namespace corvane::sim
