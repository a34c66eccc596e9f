#include "device/DeviceLink.h"

#include "common/AppTexts.h"
#include "common/Frontend.h"
#include "common/ProgramVersion.h"
#include "common/Settings.h"
#include "common/StopSignals.h"
#include "device/DevicePacket.h"
#include "device/DeviceProtocol.h"
#include "device/OperationGuard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QScopeGuard>

#include <poll.h>

#include <algorithm>
#include <array>
#include <climits>

using namespace Qt::StringLiterals;

namespace corvane {

DeviceLink::DeviceLink(Frontend &frontend, std::unique_ptr<PortEnumerator> enumerator,
                       std::unique_ptr<SerialTransport> transport, QString serverBase,
                       QString programPath, QObject *parent)
    : QObject(parent)
    , m_frontend(frontend)
    , m_enumerator(std::move(enumerator))
    , m_serverBase(std::move(serverBase))
    , m_programPath(std::move(programPath))
    , m_waiting([this] { m_frontend.pumpEvents(); })
    , hComPort(std::move(transport))
{
    Q_ASSERT(m_enumerator && hComPort);
    // Every wait on the port lets the window breathe; the operation guard
    // keeps what runs meanwhile off the port.
    hComPort->setWaitSlice([this] { return waitSlice(); });
}

bool DeviceLink::waitSlice()
{
    return m_waiting.slice();
}

bool DeviceLink::requestStop(Stop stop)
{
    if (m_writing) {
        m_stopHeld = m_stopHeld || stop == Stop::Signal;
        return false;
    }
    if (stop == Stop::Signal)
        m_leaving = true;
    if (operationRunning() || stop != Stop::Cancel) {
        m_cancelled = true;
        m_waiting.abandon();
    }
    return true;
}

QString DeviceWrite::detectorChangedText()
{
    return DeviceTexts::tr("Устройство заменено другим или не отвечает.\nДанные в устройство не записаны.");
}

QString DeviceWrite::detectorChangedStatus()
{
    return DeviceTexts::tr("Устройство заменено другим или не отвечает");
}

namespace {

QString openFailedText()
{
    return DeviceTexts::tr("Невозможно подключиться к COM порту.");
}

QString linkFailedStatus()
{
    return DeviceTexts::tr("Сбой в подключении к устройству");
}

} // namespace

DeviceWrite::DeviceWrite(DeviceLink &link)
    : m_link(link)
{
    if (link.stopped()) {
        m_refusal = Refusal::Cancelled;
        return;
    }
    // The port is a path: between the start of the operation and now the
    // detector may have been unplugged and another device put in its place.
    // After a write of this operation the detector may still be committing
    // it, and is given the time a confirmation gets; not where its port now
    // leads to another plug: whatever is silent there is not the detector.
    const bool patient = link.m_unconfirmedWrite && !link.m_asked.replaced(link.ComPortName);
    QElapsedTimer waited;
    waited.start();
    int strikes = 0;
    bool said = false;
    const auto refuse = [&] {
        m_refusal = Refusal::DetectorChanged;
        // The watch identifies whatever is on the port once the operation is over.
        link.Connected = false;
        link.m_frontend.messageBox(detectorChangedText(), DeviceTexts::tr("Ошибка"), Frontend::Icon::Error);
        link.m_frontend.setStatus(detectorChangedStatus());
    };
    for (;;) {
        const DeviceLink::BoundAnswer answer = link.askBound();
        if (link.stopped()) {
            m_refusal = Refusal::Cancelled;
            return;
        }
        if (answer == DeviceLink::BoundAnswer::Same)
            break;
        if (answer == DeviceLink::BoundAnswer::Stranger) {
            refuse();
            return;
        }
        if (answer == DeviceLink::BoundAnswer::Implausible) {
            // One stray byte is no stranger; two answers that are no
            // detector's are.
            if (++strikes >= 2) {
                refuse();
                return;
            }
            continue;
        }
        if (!patient || waited.hasExpired(link.confirmLimit(DeviceLink::kConfirmSoundsMs)) || link.portGone()) {
            refuse();
            return;
        }
        if (!said) {
            link.m_frontend.setStatus(DeviceLink::awaitingAnswerStatus());
            said = true;
        }
        if (link.m_waiting.until([] { return false; }, DeviceLink::kConfirmRoundMs) == Waiting::Outcome::Abandoned
            || link.stopped()) {
            m_refusal = Refusal::Cancelled;
            return;
        }
    }
    // Answers still due to requests the detector left unanswered while it
    // was busy are no word on this write (see answeredSinceWrite()).
    link.m_requestsBeforeWrite = link.m_requestsSent;
    m_link.m_writing = true;
    m_link.setState(DeviceLink::DetectorState::Writing);
    StopSignals::setWriting(true);
    Q_EMIT m_link.writingChanged(true);
}

DeviceWrite::~DeviceWrite()
{
    if (!permitted())
        return;
    m_link.m_writing = false;
    m_link.m_unconfirmedWrite = true;
    m_link.setState(m_wentOut ? DeviceLink::DetectorState::Confirming : DeviceLink::DetectorState::NotConfirmed);
    StopSignals::setWriting(false);
    Q_EMIT m_link.writingChanged(false);
    if (m_link.m_stopHeld) {
        m_link.m_stopHeld = false;
        m_link.requestStop(DeviceLink::Stop::Signal);
        Q_EMIT m_link.stopDue();
    }
}

DeviceLink::~DeviceLink() = default;

bool isUsablePortName(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(u'\0')))
        return false;
    return QFile::encodeName(name).size() < PATH_MAX;
}

bool DeviceLink::FindDevicePort()
{
    ComPortName.clear();
    const auto found = selectDetectorPort(m_enumerator->enumerate());
    if (!found)
        return false;
    ComPortName = found->portPath;
    return true;
}

bool DeviceLink::IsDevicePresent() const
{
    const QList<PortRecord> records = m_enumerator->enumerate();
    const bool searched = m_enumerator->isSearch();
    return std::any_of(records.cbegin(), records.cend(), [this, searched](const PortRecord &record) {
        if (!isCandidatePort(record))
            return false;
        // Another board that came meanwhile does not stand in for the
        // detector that has gone, nor does another device published on its
        // path while it stays open.
        // (A running operation holds the old device open and asks it again
        // before it writes; the watch looks once it is over.)
        if (Connected)
            return record.portPath == ComPortName && (operationRunning() || !m_asked.replaced(ComPortName));
        if (!searched)
            return true;
        const AskedPorts::Verdict verdict = m_asked.standing(record.portPath).verdict;
        return verdict == AskedPorts::Verdict::Ask || verdict == AskedPorts::Verdict::AskLater;
    });
}

bool DeviceLink::FindDetector(QList<PortState> *states, bool showOpenFailure)
{
    Connected = false;
    ComPortName.clear();
    m_openError.clear();
    m_openDenied = false;
    m_openBusy = false;
    const QList<PortRecord> records = m_enumerator->enumerate();
    const bool searched = m_enumerator->isSearch();
    m_asked.keepOnly(records);
    const auto stopped = [this] { return m_cancelled || m_waiting.abandoned(); };

    // The first port that could not be opened: the detector may be the one
    // held by another program, so that is what is shown when none answered.
    struct OpenFailure
    {
        QString port, error;
        bool denied = false, busy = false;
    };
    std::optional<OpenFailure> openFailure;
    bool found = false;
    bool halted = false;
    const bool quietBefore = m_quietOpenError;
    m_quietOpenError = true;
    // A held candidate is waited for only while its failure has not been
    // shown: later ticks pass over it at once.
    const bool waitBefore = m_waitForHeld;
    m_waitForHeld = !quietBefore;
    for (const PortRecord &record : records) {
        PortState state;
        state.record = record;
        const auto note = qScopeGuard([&] {
            if (states)
                states->append(state);
        });
        if (!isCandidatePort(record))
            continue;
        if (found || halted) {
            state.state = found ? PortState::State::DetectorFirst : PortState::State::Stopped;
            continue;
        }
        if (searched) {
            const AskedPorts::Standing standing = m_asked.standing(record.portPath);
            if (standing.verdict == AskedPorts::Verdict::AnotherDevice) {
                state.state = PortState::State::NotDetector;
                continue;
            }
            if (standing.verdict != AskedPorts::Verdict::Ask) {
                state.state = PortState::State::NoAnswer;
                if (standing.verdict == AskedPorts::Verdict::AskLater)
                    state.askAgainInMs = standing.askAgainInMs;
                continue;
            }
        }
        ComPortName = record.portPath;
        if (!OpenComPort()) {
            state.state = m_openBusy ? PortState::State::InUse : PortState::State::CannotOpen;
            state.openError = m_openError;
            if (!openFailure)
                openFailure = OpenFailure{ComPortName, m_openError, m_openDenied, m_openBusy};
            continue;
        }
        ConfigureComPort();
        const qint64 askedAt = m_asked.now();
        IdentityReply reply = identifyOnPort();
        // A stop is no silence: the port is asked again next time.
        if (stopped()) {
            hComPort->close();
            state.state = PortState::State::Stopped;
            halted = true;
            continue;
        }
        if (reply.kind != IdentityReply::Kind::Detector) {
            // Not the detector, or one that does not answer (yet): it is not
            // held either, another program may want it. A configured port
            // is asked every time, but its start-up is followed as well (see
            // FindStartingDetector).
            hComPort->close();
            if (reply.kind == IdentityReply::Kind::AnotherDevice) {
                state.state = PortState::State::NotDetector;
                m_asked.anotherDevice(record.portPath);
            } else {
                state.state = PortState::State::NoAnswer;
                m_asked.noAnswer(record.portPath, askedAt);
                const AskedPorts::Standing standing = m_asked.standing(record.portPath);
                if (standing.verdict == AskedPorts::Verdict::Ask || standing.verdict == AskedPorts::Verdict::AskLater)
                    state.askAgainInMs = standing.askAgainInMs;
            }
            continue;
        }
        state.display = takeIdentity(*std::move(reply.answer));
        state.state = PortState::State::Detector;
        state.identity = Identity;
        found = true;
    }
    m_quietOpenError = quietBefore;
    m_waitForHeld = waitBefore;
    if (found || halted || !openFailure)
        return found;
    ComPortName = openFailure->port;
    m_openError = openFailure->error;
    m_openDenied = openFailure->denied;
    m_openBusy = openFailure->busy;
    if (showOpenFailure) {
        if (!m_quietOpenError)
            m_frontend.messageBox(openFailedText(), DeviceTexts::tr("Ошибка"), Frontend::Icon::Error);
        m_frontend.setStatus(linkFailedStatus());
    }
    return false;
}

bool DeviceLink::FindStartingDetector(QList<PortState> *states, bool showOpenFailure)
{
    for (;;) {
        QList<PortState> round;
        const bool found = FindDetector(&round, showOpenFailure);
        if (states)
            *states = round;
        // A port that cannot be opened has been shown; a stop ends it all.
        if (found || !m_openError.isEmpty() || m_cancelled || m_waiting.abandoned())
            return found;
        const std::optional<qint64> next = m_asked.nextAskInMs();
        if (!next)
            return false;
        if (m_waiting.until([] { return false; }, int(qMax<qint64>(*next, 1))) == Waiting::Outcome::Abandoned)
            return false;
    }
}

bool DeviceLink::OpenComPort()
{
    hComPort->close();
    m_openError.clear();
    m_openDenied = false;
    m_openBusy = false;
    // A name the system cannot take as a path fails like a port that is not there.
    const bool usable = isUsablePortName(ComPortName);
    bool opened = usable && hComPort->open(ComPortName);
    if (!opened && usable && m_waitForHeld && hComPort->openBusy()) {
        // Tried again now and then, with the window alive meanwhile; the
        // tries end with the wait.
        constexpr int kRetryMs = 100;
        bool settled = false;
        QTimer retry;
        retry.setInterval(kRetryMs);
        QObject::connect(&retry, &QTimer::timeout, [&] {
            opened = hComPort->open(ComPortName);
            settled = opened || !hComPort->openBusy();
            if (settled)
                retry.stop();
        });
        retry.start();
        m_waiting.until([&settled] { return settled; }, kHeldPortWaitMs);
    }
    if (!opened) {
        hComPort->close();
        m_openError = usable ? hComPort->openError() : DeviceTexts::tr("not a usable port name");
        m_openDenied = usable && hComPort->openDenied();
        m_openBusy = usable && hComPort->openBusy();
        if (m_openError.isEmpty())
            m_openError = DeviceTexts::tr("cannot be opened");
        if (!m_quietOpenError)
            m_frontend.messageBox(openFailedText(), DeviceTexts::tr("Ошибка"), Frontend::Icon::Error);
        return false;
    }
    return true;
}

void DeviceLink::ConfigureComPort()
{
    // As on the detector's own driver, a port that refuses a setting is still
    // used; the exchange that follows shows whether it works.
    (void)hComPort->configure();
}

IdentityReply DeviceLink::askIdentity()
{
    const DevicePacket request = makeInfoRequest();
    std::array<char, proto::kFrameSize> answer{};
    // A late answer to an earlier request, the tail of a whole USB packet or
    // a status byte after an answer would be read as this one's.
    hComPort->purgeInput();
    if (m_countedPort != ComPortName)
        restartCounts(ComPortName);
    if (!hComPort->writeFrame(request.data(), request.size()))
        return {};
    ++m_requestsSent;
    const qint64 got = hComPort->read(answer.data(), proto::kInfoAnswerSize, kReadTimeoutMs);
    if (got < proto::kInfoAnswerSize)
        return {};
    const QByteArrayView bytes(answer.data(), proto::kInfoAnswerSize);
    if (!isDetectorAnswer(bytes))
        return {IdentityReply::Kind::AnotherDevice, std::nullopt};
    ++m_answersRead;
    return {IdentityReply::Kind::Detector, decodeInfoAnswer(bytes)};
}

void DeviceLink::restartCounts(const QString &port)
{
    m_countedPort = port;
    m_requestsSent = m_answersRead = m_requestsBeforeWrite = 0;
}

IdentityReply DeviceLink::identifyOnPort()
{
    // The detector identified last answers once: what it says is compared
    // with what it said then.
    IdentityJudge judge(Identity.Answer.isEmpty() ? std::nullopt : std::optional<DeviceIdentity>(Identity));
    for (;;) {
        const IdentityReply reply = askIdentity();
        if (stopped())
            return {};
        switch (judge.take(reply)) {
        case IdentityJudge::Verdict::AskAgain:
            continue;
        case IdentityJudge::Verdict::Detector:
            return {IdentityReply::Kind::Detector, judge.answer()};
        case IdentityJudge::Verdict::AnotherDevice:
            return {IdentityReply::Kind::AnotherDevice, std::nullopt};
        case IdentityJudge::Verdict::Silent:
            return {};
        }
    }
}

bool DeviceLink::IdentifyDevice()
{
    // Until this exchange says otherwise, the detector is not known to be
    // the one identified last: a failure below leaves the watch to try again.
    // A success keeps the watch's verdict, unless the watch saw the detector
    // gone while the exchange waited.
    const bool wasConnected = Connected;
    const quint64 absencesBefore = m_absences;
    Connected = false;
    if (!OpenComPort()) {
        m_frontend.setStatus(linkFailedStatus());
        return false;
    }
    ConfigureComPort();
    IdentityReply reply = identifyOnPort();
    if (!reply)
        return false;
    Connected = wasConnected && m_absences == absencesBefore;
    takeIdentity(*std::move(reply.answer));
    return true;
}

IdentityDisplay DeviceLink::takeIdentity(IdentityAnswer decoded)
{
    ProgramVersion version;
    (void)GetProgramVersion(m_programPath, version);
    decoded.display.programVersion = formatProgramVersion(version);

    Identity = decoded.identity;
    m_shown = decoded.display;
    UpdateUrl = updateUrlFor(m_serverBase);
    m_asked.answered(ComPortName);
    // A detector identified in the middle of its course (a confirmation
    // read what it holds) stays where it is in it.
    if (m_state != DetectorState::Writing && m_state != DetectorState::Confirming)
        setState(DetectorState::Identified);
    Q_EMIT identified(Identity, decoded.display);
    return decoded.display;
}

void DeviceLink::setState(DetectorState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT detectorStateChanged(state);
}

OperationGuard::OperationGuard(DeviceLink &link)
    : m_link(link)
{
    // A new operation waits again, whatever a closing program asked of the
    // last one.
    if (m_link.m_operations++ == 0) {
        // The operation belongs to the detector identified last.
        m_link.m_bound = m_link.Identity;
        m_link.m_unconfirmedWrite = false;
        // A program that is leaving starts nothing that waits.
        if (!m_link.m_leaving) {
            m_link.m_waiting.resume();
            m_link.m_cancelled = false;
        }
        Q_EMIT m_link.operationRunningChanged(true);
    }
}

OperationGuard::~OperationGuard()
{
    if (--m_link.m_operations == 0)
        Q_EMIT m_link.operationRunningChanged(false);
}

DeviceLink::WatchRest DeviceLink::watchRest()
{
    WatchRest rest;
    if (operationRunning() || m_inTick)
        return rest;
    rest.changesHandle = m_enumerator->changesHandle();
    if (Connected) {
        rest.portHandle = hComPort->handle();
        // Also takes what the change handle holds, so that it wakes nobody
        // for news already heard.
        if (rest.portHandle < 0 || !IsDevicePresent())
            return rest;
        pollfd port{rest.portHandle, POLLIN, 0};
        if (::poll(&port, 1, 0) < 0)
            return rest;
        // Hung up, or failing: gone, or going; the ticks tell which.
        if (port.revents & (POLLHUP | POLLERR | POLLNVAL))
            return rest;
        if (port.revents & POLLIN)
            hComPort->purgeInput();
        rest.possible = true;
        return rest;
    }
    // Nothing to wait on: the tick's own search is the only one. A
    // candidate still to ask, or to ask again while it may be starting up,
    // keeps the ticks going.
    if (rest.changesHandle < 0 || IsDevicePresent())
        return rest;
    rest.possible = true;
    rest.occasionalTicks = m_enumerator->missesChanges();
    return rest;
}

void DeviceLink::watchTick()
{
    // A tick can arrive while an earlier one waits in its message box; that
    // one is still deciding, so a second would only pile up boxes.
    if (m_inTick)
        return;
    m_inTick = true;
    const auto leave = qScopeGuard([this] { m_inTick = false; });

    const bool wasConnected = Connected && !operationRunning();
    if (!IsDevicePresent()) {
        // A wait for the detector to come back says so itself.
        if (!m_awaitingDetector)
            m_frontend.setStatus(DeviceTexts::tr("Устройство не подключено"));
        Q_EMIT contentControlsEnabled(false);
        Connected = false;
        ++m_absences;
        if (!operationRunning() && m_state != DetectorState::Candidate)
            setState(DetectorState::Gone);
        m_watchShowedOpenError = false;
        // A dead handle keeps a USB serial device's name taken, so that the
        // detector would come back under another name. The port belongs to
        // a running operation, though, which ends by itself.
        if (!operationRunning())
            hComPort->close();
        // Another device published on the detector's path while the
        // detector stayed open (a named port): the detector has gone from
        // that path, and the newcomer is asked at once.
        if (!wasConnected || !m_asked.replaced(ComPortName) || !IsDevicePresent())
            return;
    }
    // The port belongs to the running operation: identification waits
    // until it has ended.
    if (Connected || operationRunning())
        return;

    // The exchange waits with the window alive; no command may start on the
    // port meanwhile, and only leaving the program may cut it short.
    const OperationGuard exchange(*this);
    m_watchIdentifying = true;
    m_quietOpenError = m_watchShowedOpenError;
    const auto done = qScopeGuard([this] {
        m_watchIdentifying = false;
        m_quietOpenError = false;
    });
    if (FindDetector()) {
        m_watchShowedOpenError = false;
        m_frontend.setStatus(DeviceTexts::tr("Устройство подключено"));
        Q_EMIT contentControlsEnabled(true);
        Connected = true;
    } else if (!m_openError.isEmpty()) {
        m_watchShowedOpenError = true;
    }
}

} // namespace corvane
