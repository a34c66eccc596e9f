#include "engine/Session.h"

#include "common/AppTexts.h"
#include "common/OwnFiles.h"
#include "common/Settings.h"
#include "desktop/SleepInhibitor.h"
#include "device/OperationGuard.h"
#include "device/PortDiscovery.h"
#include "device/PosixSerialTransport.h"
#include "device/UdevPortEnumerator.h"
#include "history/LastSeen.h"
#include "history/WriteHistory.h"
#include "trace/Trace.h"
#include "trace/TracingHttpTransport.h"
#include "trace/TracingSerialTransport.h"
#include "update/Account.h"
#include "update/CurlHttpTransport.h"
#include "update/Exchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>

#include "ProgramVersionConfig.h"

using namespace Qt::StringLiterals;

namespace corvane {

// The front end as the operations see it: everything goes through, but once
// the running operation has been cancelled, the boxes, statuses and
// questions that its unwinding would still bring are dropped.
class Session::QuietWhenCancelled : public Frontend
{
public:
    explicit QuietWhenCancelled(Frontend &frontend)
        : m_frontend(frontend)
    {
    }
    void setLink(const DeviceLink *link) { m_link = link; }
    // What is shown goes into the history's entries and the trace as well.
    void setRecords(WriteHistory *history, Trace *trace)
    {
        m_history = history;
        m_trace = trace;
    }
    // While silent, nothing but the pumping reaches the front end: the last
    // box (or else status) that would have shown is kept instead, as the
    // reason of a failure.
    void setSilent(bool silent)
    {
        m_silent = silent;
        m_silencedBox.clear();
        m_silencedStatus.clear();
    }
    QString takeSilenced()
    {
        QString text = m_silencedBox.isEmpty() ? m_silencedStatus : m_silencedBox;
        m_silencedBox.clear();
        m_silencedStatus.clear();
        return text;
    }

    void setStatus(const QString &text) override
    {
        const bool shown = !m_silent && !quiet();
        note("status", text, {}, shown);
        if (m_silent) {
            m_silencedStatus = text;
            return;
        }
        if (shown) {
            m_frontend.setStatus(text);
            m_status = text;
            if (m_history)
                m_history->statusShown(text);
        }
    }
    // The last status shown, to put back after a passing one.
    const QString &status() const { return m_status; }
    void messageBox(const QString &text, const QString &caption, Icon icon) override
    {
        note("box", text, caption, !m_silent && !quiet());
        if (m_silent) {
            m_silencedBox = text;
        } else if (!quiet()) {
            if (m_history)
                m_history->boxShown(text);
            m_frontend.messageBox(text, caption, icon);
        }
    }
    void errorReport(const QString &text) override
    {
        note("box", text, {}, !m_silent && !quiet());
        if (m_silent) {
            m_silencedBox = text;
        } else if (!quiet()) {
            if (m_history)
                m_history->boxShown(text);
            m_frontend.errorReport(text);
        }
    }
    void progressShow() override
    {
        if (!m_silent)
            m_frontend.progressShow();
    }
    void progressHide() override
    {
        if (!m_silent)
            m_frontend.progressHide();
    }
    void progressSetRange(int minimum, int maximum) override
    {
        if (!m_silent)
            m_frontend.progressSetRange(minimum, maximum);
    }
    void progressSetPosition(int position) override
    {
        if (!m_silent)
            m_frontend.progressSetPosition(position);
    }
    void progressStep() override
    {
        if (!m_silent)
            m_frontend.progressStep();
    }
    void progressUnits(qint64 totalBytes, int bytesPerStep) override
    {
        if (!m_silent)
            m_frontend.progressUnits(totalBytes, bytesPerStep);
    }
    void httpWork(qint64 received, qint64 total) override
    {
        if (!m_silent)
            m_frontend.httpWork(received, total);
    }
    void pumpEvents() override { m_frontend.pumpEvents(); }
    bool askYesNo(const QString &text, const QString &caption) override
    {
        return !m_silent && !quiet() && m_frontend.askYesNo(text, caption);
    }

private:
    bool quiet() const { return m_link && m_link->cancelled() && m_link->operationRunning(); }
    // In the trace, what a person saw (or would have, but for a quiet check).
    void note(const char *event, const QString &text, const QString &caption, bool shown)
    {
        if (!m_trace)
            return;
        TraceLine line(m_trace->now(), event);
        line.text("text", text);
        if (!caption.isEmpty())
            line.text("caption", caption);
        if (!shown)
            line.flag("shown", false);
        m_trace->write(line);
    }

    Frontend &m_frontend;
    const DeviceLink *m_link = nullptr;
    WriteHistory *m_history = nullptr;
    Trace *m_trace = nullptr;
    QString m_status;
    bool m_silent = false;
    QString m_silencedBox;
    QString m_silencedStatus;
};

namespace {

std::unique_ptr<PortEnumerator> portSearch(const SessionOptions &options)
{
    if (!options.port.isEmpty())
        return std::make_unique<ConfiguredPortEnumerator>(options.port);
    const bool systemRoot = QDir::cleanPath(options.sysfsRoot) == u"/"_s;
    // A tree laid out as the system's (DIR/sys, with the ports in DIR/dev),
    // searched instead of it: for tests that run the programs whole with
    // several devices on the detector's USB IDs.
    const QString otherRoot = qEnvironmentVariable("CORVANE_SYSFS_ROOT");
    if (systemRoot && !otherRoot.isEmpty())
        return std::make_unique<SysfsPortEnumerator>(otherRoot, otherRoot + u"/dev"_s);
    if (options.watchedSearch && systemRoot)
        return makeWatchedPortEnumerator();
    return std::make_unique<SysfsPortEnumerator>(options.sysfsRoot);
}

} // namespace

Session::Session(Frontend &frontend, SessionOptions options, QObject *parent)
    : QObject(parent)
    , m_frontend(frontend)
    , m_trace(std::move(options.trace))
    , m_quiet(std::make_unique<QuietWhenCancelled>(frontend))
    , m_writeLock(std::move(options.writeLock))
    , m_serverBase(options.serverBase)
{
    std::unique_ptr<PortEnumerator> enumerator = options.enumerator ? std::move(options.enumerator) : portSearch(options);
    std::unique_ptr<SerialTransport> serial =
        options.serial ? std::move(options.serial) : std::make_unique<PosixSerialTransport>();
    std::unique_ptr<HttpTransport> http = options.http ? std::move(options.http) : std::make_unique<CurlHttpTransport>();
    const QString program =
        options.programName.isEmpty() ? QCoreApplication::applicationName() : options.programName;
    if (m_trace) {
        // Every exchange, where it meets the port, the port search and the server.
        enumerator = std::make_unique<TracingPortEnumerator>(std::move(enumerator), *m_trace);
        serial = std::make_unique<TracingSerialTransport>(std::move(serial), *m_trace);
        http = std::make_unique<TracingHttpTransport>(std::move(http), *m_trace);
        QString why;
        if (!saveLastTrace({QDateTime::currentDateTimeUtc(), m_trace->path(), program}, why, options.stateFolder))
            qWarning("%s",
                     qPrintable(EngineTexts::tr("%1: the report will not find this trace: %2").arg(program, why)));
    }
    const QString programPath =
        options.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : options.programPath;
    m_link = std::make_unique<DeviceLink>(*m_quiet, std::move(enumerator), std::move(serial), options.serverBase,
                                          programPath);
    m_quiet->setLink(m_link.get());

    // Every write, as it ends, into the history; the last detector seen, for the report.
    const QString stateFolder = options.stateFolder.isEmpty() ? corvane::stateFolder() : options.stateFolder;
    m_history = std::make_unique<WriteHistory>(*m_link, program + u' ' + QStringLiteral(CORVANE_VERSION_STRING),
                                               HistoryLog(stateFolder + u"/history.jsonl"_s));
    m_history->setTrace(m_trace.get());
    m_link->setWriteHistory(m_history.get());
    m_quiet->setRecords(m_history.get(), m_trace.get());
    connect(m_link.get(), &DeviceLink::identified, this,
            [this, stateFolder, program, last = std::optional<LastIdentity>()](
                const DeviceIdentity &identity, const IdentityDisplay &display) mutable {
                LastIdentity now{QDateTime(), m_link->comPortName(), identity.ModelCode, display, program};
                // Written when it changes, not on every identification of the watch.
                if (last && last->port == now.port && last->modelCode == now.modelCode && last->display == now.display)
                    return;
                now.time = QDateTime::currentDateTimeUtc();
                last = now;
                QString why;
                if (!saveLastIdentity(now, why, stateFolder))
                    qWarning("%s",
                             qPrintable(EngineTexts::tr("%1: the last identity is not kept: %2").arg(program, why)));
            });

    // One way of waiting for all of it: the port (set by the link), the
    // server and the secret store.
    Waiting &waiting = m_link->waiting();
    HttpTransport &server = *http;
    m_exchange = std::make_unique<Exchange>(*m_quiet, std::move(http));
    server.setWaitSlice([&waiting] { return waiting.slice(); });
    m_account = std::make_unique<AccountStore>(options.account);
    m_account->keys().setWaiting(&waiting);
    // A secret store that keeps the operation waiting (an unlock prompt) says
    // so; the status of the operation comes back after it.
    m_account->keys().setWaitNotice([this, before = QString()](bool waiting) mutable {
        if (waiting) {
            before = m_quiet->status();
            m_quiet->setStatus(EngineTexts::tr("Ожидание хранилища паролей…"));
        } else {
            m_quiet->setStatus(before);
        }
    });

    connect(m_link.get(), &DeviceLink::writingChanged, this, &Session::writingChanged);
}

Session::~Session()
{
    // The history goes first (it keeps what an unfinished operation
    // recorded): nothing may reach it after.
    m_quiet->setRecords(nullptr, m_trace.get());
    m_link->setWriteHistory(nullptr);
}

QString Session::cancelledStatusText()
{
    return EngineTexts::tr("Операция отменена");
}

void Session::writingChanged(bool writing)
{
    // A machine that shuts down or logs out half-way through leaves the
    // detector with half an image, like one that sleeps.
    if (!m_writeLock)
        m_writeLock = std::make_shared<SleepInhibitor>(QDBusConnection::systemBus(), u"sleep:shutdown"_s);
    if (writing)
        m_writeLock->hold(EngineTexts::tr("Запись в радар Corvane"));
    else
        m_writeLock->release();
}

template<typename Run>
auto Session::operation(Run run) -> std::optional<decltype(run())>
{
    if (busy())
        return std::nullopt;
    const OperationGuard guard(*m_link);
    m_history->operationStarted();
    auto outcome = run();
    if (m_link->cancelled()) {
        m_frontend.progressHide();
        m_frontend.setStatus(cancelledStatusText());
    }
    m_history->operationEnded(m_link->cancelled() ? cancelledStatusText() : m_quiet->status());
    return outcome;
}

std::optional<SendOutcome> Session::loadFile(const ContentFileKind &kind, const QString &fileName)
{
    return operation([&] { return loadContentFile(*m_link, kind, fileName); });
}

std::optional<SoundRunOutcome> Session::loadSounds(SoundSelection &selection, const SoundPlaces &places)
{
    return operation([&] { return corvane::loadSounds(*m_link, selection, places); });
}

std::optional<UpdateOutcome> Session::updateFromServer(const ServerUpdateKind &kind)
{
    UpdateStep step;
    return updateFromServer(kind, step);
}

std::optional<UpdateOutcome> Session::updateFromServer(const ServerUpdateKind &kind, UpdateStep &step)
{
    return operation([&] { return corvane::updateFromServer(*m_link, *m_exchange, *m_account, kind, step); });
}

std::optional<bool> Session::resetLogin()
{
    return resetLogin(m_link->updateUrl());
}

std::optional<bool> Session::resetLogin(const QString &updateUrl)
{
    return operation([&] { return ResetLogin(*m_exchange, *m_account, updateUrl); });
}

std::optional<UpdateCheck> Session::checkForUpdates()
{
    // Not through operation(): a check that was cancelled (for a click on an
    // operation) says nothing at all.
    if (busy())
        return std::nullopt;
    const OperationGuard guard(*m_link);
    m_quiet->setSilent(true);
    const auto loud = qScopeGuard([this] { m_quiet->setSilent(false); });
    return corvane::checkForUpdates(*m_link, *m_exchange, *m_account, [this] { return m_quiet->takeSilenced(); });
}

QString Session::configuredUpdateUrl() const
{
    return updateUrlFor(m_serverBase);
}

std::optional<bool> Session::sendFeedback(const QByteArray &body)
{
    return operation([&] { return SendFeedback(*m_link, *m_exchange, *m_account, body); });
}

} // namespace corvane
