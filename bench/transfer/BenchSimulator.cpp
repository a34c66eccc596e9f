/*
 * Runs the simulator as a child process and reads back from its journal what it received. start()
 * clears the old journal, launches the program and polls until it is ready. Once the caller has
 * sent its data, waitForTransfers() rereads the journal until a transfer line shows up, and
 * checkTransfer() compares that line with what was sent. Link and journal paths both derive from
 * the folder, so two simulators running at once need different ones.
 */
#include "BenchSimulator.h"

#include "device/DeviceProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

using namespace Qt::StringLiterals;

namespace corvane::bench {

BenchSimulator::BenchSimulator(const QString &program, const QString &folder, const QStringList &extraArgs)
    : m_program(program)
    , m_folder(folder)
    , m_extraArgs(extraArgs)
{
}

BenchSimulator::~BenchSimulator()
{
    stop();
}

bool BenchSimulator::start(QString *error)
{
    QDir().mkpath(m_folder);
    // Transfer lines left from an earlier run would be returned at once by waitForTransfers() and
    // counted as extra by checkTransfer().
    QFile::remove(journalPath());
    m_process.setProgram(m_program);
    m_process.setArguments(QStringList{u"--link"_s, link(), u"--journal"_s, journalPath()} + m_extraArgs);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        *error = u"%1 did not start: %2"_s.arg(m_program, m_process.errorString());
        return false;
    }
    QByteArray said;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        said += m_process.readAllStandardOutput();
        // The output is gathered in one buffer because the message may arrive split over several
        // reads.
        if (said.contains("ready on") && QFileInfo::exists(link()))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            break;
        // The short wait also lets the loop notice a link that appears without any further output.
        m_process.waitForReadyRead(20);
    }
    *error = u"the simulator did not get ready (%1): %2%3"_s.arg(
        m_process.state() == QProcess::NotRunning ? u"exited"_s : u"timed out"_s, QString::fromLocal8Bit(said),
        QString::fromLocal8Bit(m_process.readAllStandardError()));
    // Must follow the building of the message: after stop() the state would read as exited even
    // for a time-out.
    stop();
    return false;
}

void BenchSimulator::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A child that ignores the polite request is killed after 5 s, so stop() can block for about
    // 10 s at worst.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QList<QJsonObject> BenchSimulator::transfers() const
{
    QList<QJsonObject> found;
    QFile file(journalPath());
    // A journal that does not exist yet looks the same as one without transfers, so the caller
    // simply keeps waiting.
    if (!file.open(QIODevice::ReadOnly))
        return found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // A line still being written does not parse; the next look gets it whole.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(u"transfer"_s))
            found.append(object);
    }
    return found;
}

QList<QJsonObject> BenchSimulator::waitForTransfers(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QList<QJsonObject> found = transfers();
        // The deadline is tested after the read, so even a time-out of 0 gets one look at the
        // journal.
        if (!found.isEmpty() || deadline.hasExpired())
            return found;
        QThread::msleep(2);
    }
}

QString checkTransfer(const QList<QJsonObject> &transfers, qint64 length, const QByteArray &sha256Hex)
{
    if (transfers.isEmpty())
        return u"no transfer in the simulator's journal"_s;
    if (transfers.size() != 1)
        return u"%1 transfers in the journal, expected one"_s.arg(transfers.size());
    const QJsonObject &t = transfers.first();
    // Rounds up, as the last packet may be partly filled: with a payload size of 100, 250 bytes
    // make 3 packets. The closing packet is not counted.
    const qint64 packets = (length + proto::kPayloadSize - 1) / proto::kPayloadSize;
    QStringList wrong;
    if (t.value(u"transfer"_s).toString() != u"G"_s)
        wrong << u"kind %1"_s.arg(t.value(u"transfer"_s).toString());
    if (t.value(u"packets"_s).toInteger() != packets)
        wrong << u"packets %1 (expected %2)"_s.arg(t.value(u"packets"_s).toInteger()).arg(packets);
    // The default of -1 keeps a missing length from passing as 0 when the content is empty.
    if (t.value(u"length"_s).toInteger(-1) != length)
        wrong << u"length %1 (expected %2)"_s.arg(t.value(u"length"_s).toInteger(-1)).arg(length);
    // A flag absent from the line reads as false and is reported too.
    for (const QString &flag : {u"numbering_ok"_s, u"length_ok"_s, u"padding_ok"_s, u"closed"_s}) {
        if (!t.value(flag).toBool())
            wrong << flag + u" false"_s;
    }
    if (t.value(u"sha256"_s).toString().toLatin1() != sha256Hex)
        wrong << u"sha256 %1 differs from the file's %2"_s.arg(t.value(u"sha256"_s).toString(),
                                                              QString::fromLatin1(sha256Hex));
    return wrong.join(u"; "_s);
}

} // namespace corvane::bench
