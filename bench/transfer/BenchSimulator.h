#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace corvane::bench {

// One corvane-detector-sim, started fresh for one measured run: its link and
// journal live in a folder of their own.
class BenchSimulator
{
public:
    BenchSimulator(const QString &program, const QString &folder, const QStringList &extraArgs = {});
    ~BenchSimulator();
    BenchSimulator(const BenchSimulator &) = delete;
    BenchSimulator &operator=(const BenchSimulator &) = delete;

    // Starts it (at full speed unless extraArgs say --rate) and waits until its link exists and it has
    // said it is ready.
    bool start(QString *error);
    void stop();

    QString link() const { return m_folder + QStringLiteral("/link"); }
    QString journalPath() const { return m_folder + QStringLiteral("/journal.jsonl"); }

    // The journal's transfer lines, once at least one is there (the simulator
    // writes it after the closing packet has been read, which may be a little
    // after the writer is done). Empty after the time-out.
    QList<QJsonObject> waitForTransfers(int timeoutMs) const;

private:
    QList<QJsonObject> transfers() const;

    QString m_program;
    QString m_folder;
    QStringList m_extraArgs;
    QProcess m_process;
};

// Checks one transfer line against the content that was sent. Empty when it
// is right, else what is wrong.
QString checkTransfer(const QList<QJsonObject> &transfers, qint64 length, const QByteArray &sha256Hex);

} // namespace corvane::bench
