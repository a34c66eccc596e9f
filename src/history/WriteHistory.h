#pragma once

#include "device/DeviceIdentity.h"
#include "history/HistoryLog.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class DeviceLink;
class Trace;

// What a flow knows of one write into the detector once it has ended.
struct WriteRecord
{
    using Outcome = HistoryEntry::Outcome;

    QString kind;      // "database", "firmware", "sound"
    QString soundName; // kind "sound"
    int soundSlot = 0;
    QString source;          // the file's path, or the server's update address
    QByteArray serverVersion; // from the server: the version its check named
    const QByteArray *content = nullptr; // what was (or was to be) written
    Outcome outcome = Outcome::Failed;
    QByteArray sha256; // of the content, when the transfer hashed it already; else it is hashed here
};

// The flows' one call where a write ends: into the history of the link's
// session, if it keeps one. Outcome Cancelled: stopped before the first
// byte; Failed: broke off, or another device stood in the detector's place.
void recordWrite(DeviceLink &link, const WriteRecord &record);

// The history of the session's writes: what each flow records as it ends,
// with the detector the operation began with (its model, full serial number
// and versions), the versions it reported when it answered after the write,
// and the status line the operation ended with. Entries are appended when
// the operation ends (see operationEnded), or at once outside an operation;
// the trace, if any, gets the same entry as a "write" event.
class WriteHistory : public QObject
{
    Q_OBJECT

public:
    WriteHistory(DeviceLink &link, QString program, HistoryLog log = HistoryLog());
    ~WriteHistory() override;

    void setTrace(Trace *trace) { m_trace = trace; }
    // Told once per append that fails (the entry is lost): why.
    void setFailureNotice(std::function<void(const QString &why)> notice) { m_notice = std::move(notice); }
    const HistoryLog &log() const { return m_log; }
    const QString &lastError() const { return m_lastError; }

    // The session's bracket around every operation.
    void operationStarted();
    void operationEnded(const QString &finalStatus);
    // What the front end showed meanwhile.
    void statusShown(const QString &text) { m_status = text; }
    void boxShown(const QString &text);

    void record(const WriteRecord &record);

Q_SIGNALS:
    // An entry went into the history (or failed to: lastError() says why).
    void appended();

private:
    void identified(const DeviceIdentity &identity, const IdentityDisplay &display);
    void snapshotBefore();
    void append(HistoryEntry &entry);

    DeviceLink &m_link;
    QString m_program;
    HistoryLog m_log;
    Trace *m_trace = nullptr;
    std::function<void(const QString &)> m_notice;
    QString m_lastError;

    bool m_inOperation = false;
    bool m_haveBefore = false;
    int m_modelCode = 0;
    IdentityDisplay m_before;
    // Set once a write has begun: an identification after it tells the
    // versions the detector holds now.
    bool m_writeBegun = false;
    bool m_afterKnown = false;
    IdentityDisplay m_after;
    QString m_box;
    QString m_status;
    QList<HistoryEntry> m_pending;
};

} // namespace corvane
