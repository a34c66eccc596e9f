#pragma once

#include "TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

namespace corvane::test {

// corvane-detector-sim on a pseudo-terminal, published at link(); its
// journal and stored images in a temporary folder.
class SimulatedDetector
{
public:
    explicit SimulatedDetector(const QStringList &extraArgs = {})
    {
        m_process.setProgram(binPath("corvane-detector-sim"));
        m_process.setArguments(QStringList{QStringLiteral("--link"), link(), QStringLiteral("--journal"),
                                           journalPath(), QStringLiteral("--state"), stateDir()}
                               + extraArgs);
        m_process.start();
        m_process.waitForStarted();
        m_ready = waitFor([this] {
            return (m_process.state() == QProcess::Running && QFileInfo::exists(link())
                    && m_process.peek(4096).contains("ready on"))
                || m_process.state() == QProcess::NotRunning;
        }) && m_process.state() == QProcess::Running;
    }
    ~SimulatedDetector()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool ready() const { return m_ready; }
    QString link() const { return m_dir.filePath(QStringLiteral("detector")); }
    QString journalPath() const { return m_dir.filePath(QStringLiteral("journal.jsonl")); }
    QString stateDir() const { return m_dir.filePath(QStringLiteral("state")); }
    QString storedPath(const QString &name) const { return stateDir() + u'/' + name; }
    QString ptyPath() const { return QFileInfo(link()).symLinkTarget(); }

    bool unplug()
    {
        ::kill(pid_t(m_process.processId()), SIGUSR1);
        return waitFor([this] { return !QFileInfo::exists(link()); });
    }
    bool plugBack()
    {
        ::kill(pid_t(m_process.processId()), SIGUSR2);
        return waitFor([this] { return QFileInfo::exists(link()); });
    }

    QList<QJsonObject> journal() const
    {
        QList<QJsonObject> lines;
        QFile file(journalPath());
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }
    QList<QJsonObject> journalOf(const char *key) const
    {
        QList<QJsonObject> picked;
        for (const QJsonObject &line : journal())
            if (line.contains(QLatin1String(key)))
                picked.append(line);
        return picked;
    }
    int infoRequests() const
    {
        int count = 0;
        for (const QJsonObject &line : journalOf("frame"))
            count += line.value(QStringLiteral("frame")).toString() == QStringLiteral("info");
        return count;
    }

    // The simulator journals an exchange just after it has answered, so a
    // test that has its answer may still be ahead of the journal: these wait
    // until at least `count` lines are there, then return what is there.
    int waitForInfoRequests(int count) const
    {
        waitFor([&] { return infoRequests() >= count; });
        return infoRequests();
    }
    QList<QJsonObject> waitForTransfers(int count) const
    {
        waitFor([&] { return journalOf("transfer").size() >= count; });
        return journalOf("transfer");
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

} // namespace corvane::test
