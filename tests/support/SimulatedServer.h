/*
 * Runs the update server as a child process and exchanges files with it through its content
 * folder. The constructor starts it and waits for the address it prints, from which base, port and
 * updateUrl are derived; ready must be true before these are used. Tests place versions and images
 * with setContent, then read back the server's journal and accounts from the same folder.
 */
#pragma once

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace corvane::test {

// corvane-update-server on 127.0.0.1 (any free port; extraArgs may name
// another loopback address and a port), its content and journal in a
// temporary folder.
class SimulatedServer
{
public:
    explicit SimulatedServer(const QStringList &faults = {}, const QStringList &extraArgs = {})
    {
        m_process.setProgram(binPath("corvane-update-server"));
        QStringList args = QStringList{QStringLiteral("--content"), contentDir()} + extraArgs;
        for (const QString &fault : faults)
            args << QStringLiteral("--fault") << fault;
        m_process.setArguments(args);
        m_process.start();
        m_process.waitForStarted();
        // The server counts as up once it has printed its address. A process that has ended stops
        // the wait early, which leaves m_base empty and ready() false.
        waitFor([this] {
            return m_process.peek(4096).contains("listening on") || m_process.state() == QProcess::NotRunning;
        });
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("listening on (https?://\\S+:\\d+)"))
                .match(QString::fromUtf8(m_process.peek(4096)));
        if (match.hasMatch())
            m_base = match.captured(1);
    }
    ~SimulatedServer()
    {
        // Asks the server to end, and kills it after five seconds. It has to be gone before m_dir
        // removes the folder it writes to.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool ready() const { return !m_base.isEmpty(); }
    QString base() const { return m_base; }
    int port() const { return m_base.section(u':', -1).toInt(); }
    QString updateUrl() const { return m_base + QStringLiteral("/lib/update_base/index.php"); }
    QString contentDir() const { return m_dir.filePath(QStringLiteral("content")); }

    // Puts a model's content in place ("default" for every model).
    void setContent(const QString &model, const char *what, const QByteArray &version, const QByteArray &image)
    {
        // For model "default" and what "db" the files are models/default/db.version and
        // models/default/db.bin; a second call with the same names replaces both.
        const QString folder = contentDir() + QStringLiteral("/models/") + model;
        QDir().mkpath(folder);
        QFile v(folder + u'/' + QString::fromLatin1(what) + QStringLiteral(".version"));
        if (v.open(QIODevice::WriteOnly))
            v.write(version);
        QFile b(folder + u'/' + QString::fromLatin1(what) + QStringLiteral(".bin"));
        if (b.open(QIODevice::WriteOnly))
            b.write(image);
    }

    // The journal: one object per request, in order.
    QList<QJsonObject> journal() const
    {
        QList<QJsonObject> lines;
        QFile file(contentDir() + QStringLiteral("/journal.jsonl"));
        // With no journal file yet the list is empty, so waitForJournal can poll before the first
        // request.
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }
    // The journal once it holds at least `count` requests (the server writes
    // a line just after answering).
    QList<QJsonObject> waitForJournal(int count) const
    {
        // After waitFor's default ten seconds the journal is returned as it stands, so a caller
        // must check the size before indexing.
        waitFor([&] { return journal().size() >= count; });
        return journal();
    }
    QJsonObject accounts() const
    {
        QFile file(contentDir() + QStringLiteral("/accounts.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_base;
};

} // namespace corvane::test
