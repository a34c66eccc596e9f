#pragma once

#include "common/Frontend.h"
#include "content/FileFlows.h"
#include "content/SoundFlow.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "device/SerialTransport.h"
#include "update/AccountStore.h"
#include "update/HttpTransport.h"
#include "update/ServerUpdates.h"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

class Exchange;
class SleepInhibitor;
class Trace;
class WriteHistory;

struct SessionOptions
{
    // The detector's port; empty means a search of the USB devices under
    // sysfsRoot. The system's own root is searched through libudev (with a
    // uevent monitor) when watchedSearch is set.
    QString port;
    QString sysfsRoot = QStringLiteral("/");
    bool watchedSearch = false;
    // The update server's base address.
    QString serverBase;
    // The stored account; default: the user's own.
    AccountStore::Options account;
    // Null means the real ones: the port through termios, the server through
    // libcurl, logind's lock against shutdown and sleep during a write.
    std::unique_ptr<PortEnumerator> enumerator;
    std::unique_ptr<SerialTransport> serial;
    std::unique_ptr<HttpTransport> http;
    std::shared_ptr<SleepInhibitor> writeLock;
    // Whose version the identification reports; empty: this program's.
    QString programPath;
    // Every exchange with the detector and the server goes into this trace
    // (see trace/Trace.h); null: none.
    std::shared_ptr<Trace> trace;
    // Where each write is recorded, and what the report needs of this run
    // is kept (see history/); empty: the user's state folder.
    QString stateFolder;
    // The program's name in the history ("corvane-cli"); empty: this one's.
    QString programName;
};

// What a front end makes once: the device link (port search, port, the
// detector's identity), the update exchange (one cookie jar for the run),
// the stored account, the one way of waiting and the rule for stopping.
// Every operation starts here and takes the operation guard at its entry:
// while one runs, another does not start (the call returns nothing).
// After an operation was cancelled, what it would still have shown is
// dropped, and the status says it was cancelled.
class Session : public QObject
{
    Q_OBJECT

public:
    Session(Frontend &frontend, SessionOptions options, QObject *parent = nullptr);
    ~Session() override;

    DeviceLink &link() { return *m_link; }
    Exchange &exchange() { return *m_exchange; }
    AccountStore &accountStore() { return *m_account; }
    Waiting &waiting() { return m_link->waiting(); }

    // Whether an operation (or the watch's identification) holds the link.
    bool busy() const { return m_link->operationRunning(); }
    // See DeviceLink::requestStop.
    bool requestStop(DeviceLink::Stop stop) { return m_link->requestStop(stop); }

    std::optional<SendOutcome> loadFile(const ContentFileKind &kind, const QString &fileName);
    std::optional<SoundRunOutcome> loadSounds(SoundSelection &selection, const SoundPlaces &places);
    std::optional<UpdateOutcome> updateFromServer(const ServerUpdateKind &kind);
    // The same, dealing with an older version as step.older says; step
    // tells which version the update downloaded.
    std::optional<UpdateOutcome> updateFromServer(const ServerUpdateKind &kind, UpdateStep &step);
    // Whether the server holds a newer database or firmware than the
    // detector identified last: probe, account step and both checks, and
    // nothing more. Nothing is downloaded, nothing goes to the detector and
    // nothing is shown (no box, no status, no bar): the outcome is the
    // answer. Cancelled like any operation (Stop::Cancel), then quietly.
    std::optional<UpdateCheck> checkForUpdates();
    // The reset at the address the detector's identification gave (the
    // window enables it only then), or at another (the terminal's, which
    // needs no detector).
    std::optional<bool> resetLogin();
    std::optional<bool> resetLogin(const QString &updateUrl);
    // The update address of the configured server.
    QString configuredUpdateUrl() const;
    std::optional<bool> sendFeedback(const QByteArray &body);

    static QString cancelledStatusText();

    WriteHistory &history() { return *m_history; }
    // The trace of this session; null without one.
    Trace *trace() const { return m_trace.get(); }

private:
    class QuietWhenCancelled;
    template<typename Run>
    auto operation(Run run) -> std::optional<decltype(run())>;
    void writingChanged(bool writing);

    Frontend &m_frontend;
    // Before everything that writes into it, so that it is there until they have gone.
    std::shared_ptr<Trace> m_trace;
    std::unique_ptr<QuietWhenCancelled> m_quiet;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<Exchange> m_exchange;
    std::unique_ptr<AccountStore> m_account;
    std::shared_ptr<SleepInhibitor> m_writeLock;
    QString m_serverBase;
    std::unique_ptr<WriteHistory> m_history;
};

} // namespace corvane
