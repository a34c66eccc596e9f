/*
 * Turns each finished write into one history entry. A snapshot of the detector from before the
 * write, the versions it reports once a write has begun, and the flow's own record are joined in
 * record. Inside an operation the entries wait in m_pending, where a later confirmation and the
 * final status can still change them, and operationEnded sends them on through append to the trace
 * and the log. Outside an operation record appends at once.
 */
#include "history/WriteHistory.h"

#include "common/Sha256.h"
#include "device/DeviceLink.h"
#include "trace/Trace.h"
#include "trace/TracingHttpTransport.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace corvane {

void recordWrite(DeviceLink &link, const WriteRecord &record)
{
    if (WriteHistory *history = link.writeHistory())
        history->record(record);
}

WriteHistory::WriteHistory(DeviceLink &link, QString program, HistoryLog log)
    : m_link(link)
    , m_program(std::move(program))
    , m_log(std::move(log))
{
    connect(&link, &DeviceLink::identified, this, &WriteHistory::identified);
    connect(&link, &DeviceLink::writingChanged, this, [this](bool writing) {
        // The end of writing changes nothing here: m_writeBegun stays set until record, so an
        // answer that comes after the last byte still counts.
        if (!writing)
            return;
        // A write without an operation around it may have no snapshot yet. One already taken is
        // kept, so a second write of the same operation still shows the versions the operation
        // began with.
        if (!m_haveBefore)
            snapshotBefore();
        m_writeBegun = true;
        // An answer from before this write says nothing about its result.
        m_afterKnown = false;
    });
    // A run of sounds is confirmed once, after its last sound: the sounds
    // it wrote count as confirmed from then on.
    connect(&link, &DeviceLink::detectorStateChanged, this, [this](DeviceLink::DetectorState state) {
        if (state != DeviceLink::DetectorState::Confirmed)
            return;
        for (HistoryEntry &entry : m_pending) {
            // Only sounds still NotConfirmed are raised; a Failed or Cancelled one keeps its
            // outcome.
            if (entry.kind != u"sound"_s || entry.outcome != HistoryEntry::Outcome::NotConfirmed)
                continue;
            entry.outcome = HistoryEntry::Outcome::Confirmed;
            if (m_afterKnown) {
                entry.afterKnown = true;
                entry.databaseAfter = m_after.databaseVersion;
                entry.firmwareAfter = m_after.firmwareVersion;
            }
        }
    });
}

WriteHistory::~WriteHistory()
{
    // What an operation still held (the program ends inside one) is kept.
    operationEnded(QString());
}

void WriteHistory::snapshotBefore()
{
    m_haveBefore = true;
    m_modelCode = m_link.boundIdentity().ModelCode;
    m_before = m_link.shown();
}

void WriteHistory::operationStarted()
{
    m_inOperation = true;
    m_writeBegun = false;
    m_afterKnown = false;
    // A box left from earlier must not end up as the message of this operation's first entry.
    m_box.clear();
    snapshotBefore();
}

void WriteHistory::operationEnded(const QString &finalStatus)
{
    m_inOperation = false;
    m_haveBefore = false;
    m_writeBegun = false;
    QList<HistoryEntry> pending;
    // Emptied before the first append, because append emits a signal: a slot that comes back into
    // this object finds no entry that could be appended twice.
    pending.swap(m_pending);
    for (HistoryEntry &entry : pending) {
        // An empty status, as the destructor passes, leaves each entry the status that was showing
        // when it was recorded.
        if (!finalStatus.isEmpty())
            entry.status = finalStatus;
        append(entry);
    }
}

void WriteHistory::boxShown(const QString &text)
{
    m_box = text;
}

void WriteHistory::identified(const DeviceIdentity &, const IdentityDisplay &display)
{
    // An answer counts only between the start of a write and its record; if several come, the last
    // one stays.
    if (!m_writeBegun)
        return;
    m_afterKnown = true;
    m_after = display;
}

void WriteHistory::record(const WriteRecord &record)
{
    // A write that stopped before the link reported writing can arrive here without a snapshot.
    if (!m_haveBefore)
        snapshotBefore();
    HistoryEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.modelCode = m_modelCode;
    entry.model = m_before.model;
    entry.serialNumber = m_before.serialNumber;
    entry.kind = record.kind;
    if (record.kind == u"sound"_s) {
        entry.soundName = record.soundName;
        entry.soundSlot = record.soundSlot;
    }
    // A server's address may carry a user and password of its own.
    entry.source = withoutUserInfo(record.source);
    entry.serverVersion = QString::fromLatin1(record.serverVersion);
    // Without content the size and hash keep their defaults. A hash handed over is raw bytes and
    // only turned into hex; otherwise the whole content is hashed here.
    if (record.content) {
        entry.size = record.content->size();
        entry.sha256 = QString::fromLatin1(record.sha256.isEmpty() ? Sha256::hashHex(*record.content)
                                                                   : record.sha256.toHex());
    }
    entry.databaseBefore = m_before.databaseVersion;
    entry.firmwareBefore = m_before.firmwareVersion;
    // Only an answer after this write tells what the detector holds now.
    entry.afterKnown = m_afterKnown && record.outcome != WriteRecord::Outcome::Cancelled;
    if (entry.afterKnown) {
        entry.databaseAfter = m_after.databaseVersion;
        entry.firmwareAfter = m_after.firmwareVersion;
    }
    entry.outcome = record.outcome;
    entry.status = m_status;
    entry.message = m_box;
    entry.program = m_program;
    // These three belong to one write. Cleared here, they make the next write in the same
    // operation wait for its own start, answer and box, while m_before stays for it.
    m_box.clear();
    m_writeBegun = false;
    m_afterKnown = false;
    if (m_inOperation)
        m_pending.append(entry);
    else
        append(entry);
}

void WriteHistory::append(HistoryEntry &entry)
{
    // The trace comes first, so it holds the entry even when the log then fails to take it.
    if (m_trace) {
        TraceLine line(m_trace->now(), "write");
        m_trace->write(line.raw("entry", QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact)));
    }
    QString why;
    if (m_log.append(entry, why)) {
        m_lastError.clear();
    } else {
        m_lastError = why;
        if (m_notice)
            m_notice(why);
    }
    Q_EMIT appended();
}

} // namespace corvane
