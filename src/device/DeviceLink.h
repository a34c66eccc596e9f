#pragma once

#include "device/AskedPorts.h"
#include "device/DeviceIdentity.h"
#include "device/IdentityJudge.h"
#include "device/PortDiscovery.h"
#include "device/SerialTransport.h"
#include "common/Waiting.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Frontend;
class WriteHistory;

// What a search learnt of one USB serial port, in the search's order.
struct PortState
{
    enum class State {
        Detector,      // answered the identification
        NoAnswer,      // asked and did not answer (now, or before, since it was plugged in)
        NotDetector,   // answered, but not as a detector (now, or before, since it was plugged in)
        DetectorFirst, // not asked: the detector was found on a port before it
        InUse,         // not asked: another program holds it
        CannotOpen,    // not asked: it cannot be opened (openError says why)
        Stopped,       // not asked: the search was stopped before it
        OtherDevice,   // not a candidate: another device's hardware ID
    };
    PortRecord record;
    State state = State::OtherDevice;
    QString openError;
    // State::NoAnswer: a port that may still be starting up is asked again
    // in this many milliseconds; -1: not again while it stays plugged in.
    qint64 askAgainInMs = -1;
    // The same in whole seconds, at least 1.
    int askAgainSeconds() const { return int(qMax<qint64>(1, (askAgainInMs + 999) / 1000)); }
    // The detector's answer (State::Detector only).
    DeviceIdentity identity;
    IdentityDisplay display;
};

// The detector as the main window (or the terminal front end) holds it: the
// port, its name, the watch's flag, the last identity and the update
// script's address, with the operations that write them. It is the one
// object every flow goes through, and it follows the detector's course:
//
//   Candidate --identified--> Identified --write--> Writing --out--> Confirming
//   Confirming --it answers with what it was sent--> Confirmed
//   Confirming --no such answer within the kind's time--> NotConfirmed
//   Confirming --another detector in its place, or away for good--> Gone
//   Identified, Confirmed, NotConfirmed --write--> Writing (the next write)
//   Writing --a packet that did not go out--> NotConfirmed
//   any --the watch finds it away--> Gone; Gone --identified--> Identified
//
// An identity is bound by the model code and all twelve serial number bytes
// (sameDetector); a write goes only to the detector the operation began with.
class DeviceLink : public QObject
{
    Q_OBJECT

public:
    enum class DetectorState { Candidate, Identified, Writing, Confirming, Confirmed, NotConfirmed, Gone };
    Q_ENUM(DetectorState)

    // How long the identification answer may take. The detector answers at
    // once; a silent one must not hold the window for longer.
    static constexpr int kReadTimeoutMs = 1000;
    // How long a detector that has just taken content may take to say that
    // it holds it: a database or a run of sounds is committed within
    // seconds; new firmware may be flashed and the detector restart (leave
    // USB and come back) within a minute.
    static constexpr int kConfirmDatabaseMs = 20000;
    static constexpr int kConfirmSoundsMs = 20000;
    static constexpr int kConfirmFirmwareMs = 60000;
    // Between two requests to a detector that is busy (silent, or still
    // reporting what it held before), and between two looks for one that
    // went away.
    static constexpr int kConfirmRoundMs = 250;
    // How long an open waits for a port that another program holds: our
    // own short check (corvane-cli check --notify, started when the
    // detector is plugged in) gives it back within this.
    static constexpr int kHeldPortWaitMs = 2000;

    DeviceLink(Frontend &frontend, std::unique_ptr<PortEnumerator> enumerator,
               std::unique_ptr<SerialTransport> transport, QString serverBase, QString programPath,
               QObject *parent = nullptr);
    ~DeviceLink() override;

    // Clears ComPortName, searches, and on success stores the first
    // candidate port, asking nothing.
    bool FindDevicePort();
    // Whether the detector may be there: while the watch holds it
    // identified, whether its port is still found; otherwise whether a
    // candidate is found that has not been silent since it was plugged in.
    // Nothing is stored or asked.
    bool IsDevicePresent() const;
    // Finds the detector and identifies it: asks the candidate ports in
    // order for their identity (the "info" request only) and takes the first
    // that answers as the detector; ComPortName, Identity and UpdateUrl are
    // then its own, as after IdentifyDevice. A searched port that answered
    // as another device, or stayed silent past its start-up, is closed and
    // not asked again until it has been unplugged and plugged back (see
    // AskedPorts); a configured port is asked every time. A port that cannot
    // be opened is passed over; when none answered, the first such failure
    // is shown as IdentifyDevice shows it (the box unless showOpenFailure is
    // false, and the status) and stays in ComPortName and openError(). The
    // ports and what became of each go into *states.
    bool FindDetector(QList<PortState> *states = nullptr, bool showOpenFailure = true);
    // FindDetector for a program that may start while the detector does
    // (corvane-cli, started when a device is plugged in): while a candidate
    // that did not answer may still be starting up, it is asked again when
    // its time comes, the program alive meanwhile. *states holds the last
    // round.
    bool FindStartingDetector(QList<PortState> *states = nullptr, bool showOpenFailure = true);
    // Closes the port and opens ComPortName anew; a port that another
    // program holds is tried again for up to kHeldPortWaitMs (our own short
    // check, say), except in a search that has already shown its failure. On
    // failure shows the error box and returns false; the port is then closed
    // and openError() says
    // why.
    bool OpenComPort();
    // Applies the link settings to the open port; the outcome is not acted on.
    void ConfigureComPort();
    // The "info" exchange. On success stores Identity and UpdateUrl and emits
    // identified(); a failure changes none of them, but clears Connected, so
    // that the watch identifies the detector again.
    bool IdentifyDevice();
    // One request and the answer to it on the port as it is open now;
    // nothing is stored. Input that nobody asked for (the tail of an earlier
    // answer, a status byte, a late answer) is dropped first, and only the
    // first 24 bytes of the answer are read.
    IdentityReply askIdentity();
    // The identification on the port as it is open now: as many requests as
    // IdentityJudge needs (two alike on first contact, one for the detector
    // identified before). Nothing is stored.
    IdentityReply identifyOnPort();

    // ---- After content went into the detector ----
    enum class Confirmation {
        Confirmed,    // the detector the write went to answered with what it was sent
        NotConfirmed, // no such answer within the time (silent, or still reporting the old version)
        Replaced,     // another detector answered on its port, or it never came back after it went away
        Stopped,      // the wait was stopped ("Отмена", leaving, a signal)
    };
    // Asks the detector the operation is bound to who it is, again and
    // again, until it answers with what it was sent (`holds`, when given,
    // accepts what it reports now) or `limitMs` has passed. One that is
    // silent, or still reports the old version, is asked again on its port
    // (busy committing, or flashing before a restart). One that went away
    // (`portWentAway`, or its port gone or hung up later) is restarting: it
    // is looked for on every candidate port, by the start-up schedule, and
    // must come back as the same detector. The
    // status line says what it waits for after the first request that did not
    // confirm. Nothing but the identification request is written. Confirmed
    // stores what it reports, as IdentifyDevice does; another detector's
    // answer is never stored.
    Confirmation confirmWrite(int limitMs, const std::function<bool(const DeviceIdentity &)> &holds,
                              bool portWentAway);
    // Whether the detector's port went away: its path is gone, or the open
    // port hung up.
    bool portGone();
    // The status while a confirmation waits for the detector to answer, and
    // while it waits for one that went away to come back.
    static QString awaitingAnswerStatus();
    static QString awaitingRestartStatus();
    // Where the detector is in its course (see above).
    DetectorState detectorState() const { return m_state; }

    // Between ticks of the watch, what it may wait on instead of ticking:
    // while the detector is identified and idle, its open port (readable
    // once the device goes away) and the port search's change handle; with
    // no detector and no candidate left to ask, the change handle alone, and
    // a tick now and then in case its events never come. Nothing while an
    // operation runs, while a candidate remains to be asked, or where there
    // is nothing to wait on: the watch then ticks as always. Input nobody
    // asked for is dropped from the idle port here, so that it does not
    // wake the watch again and again.
    struct WatchRest
    {
        bool possible = false;
        int portHandle = -1;
        int changesHandle = -1;
        bool occasionalTicks = false;
    };
    WatchRest watchRest();

    // One tick of the connection watch (the main window's TimerTimer). While
    // an operation runs it only reports the detector gone; it never opens,
    // closes or identifies the port then.
    void watchTick();

    const DeviceIdentity &identity() const { return Identity; }
    // The identity of the last identification as the window shows it.
    const IdentityDisplay &shown() const { return m_shown; }
    const QString &updateUrl() const { return UpdateUrl; }
    const QString &comPortName() const { return ComPortName; }
    bool isConnected() const { return Connected; }
    // Whether an operation holds the link (see OperationGuard); the watch's
    // own identification exchange holds it too, so that no command starts
    // in the middle of it. Commands that start an operation return at once
    // while it is true.
    bool operationRunning() const { return m_operations > 0; }
    // Whether the one thing holding the link is the watch identifying the
    // detector: leaving the program then loses nothing.
    bool watchIdentifying() const { return m_watchIdentifying; }
    // Ends the wait on the port that is running now (and any that starts
    // before the next operation or watch exchange) as a failure, for a
    // program that is closing.
    void abandonWaits() { requestStop(Stop::Leave); }
    // The one way of waiting of everything this link's session does.
    Waiting &waiting() { return m_waiting; }
    // The clock of the candidates' start-up schedule (see AskedPorts), for a
    // test that would rather not wait for it.
    void setAskClock(AskedPorts::Clock clock) { m_asked = AskedPorts(std::move(clock)); }
    // The longest any confirmation (and the wait before a write for a busy
    // detector) may take, for a test that would rather not wait a
    // detector's whole time; 0: each kind's own.
    void setConfirmTimeLimit(int ms) { m_confirmTimeLimitMs = ms; }

    // The rule for stopping. Before the first byte of a write into the
    // detector, the running operation (if any) is cancelled at once: its
    // waits end and nothing is written. From that byte until the closing
    // packet has gone out nothing is cut off: requestStop() returns false;
    // a signal's stop is then remembered and carried out as soon as the
    // write is over, and stopDue() tells the front end to finish leaving.
    enum class Stop {
        Cancel, // "Отмена": the running operation only
        Leave,  // "Выход", the close box: every wait until an operation starts
        Signal, // every wait from now on; held back until a write is over
    };
    bool requestStop(Stop stop);
    // Whether the running operation has been cancelled.
    bool cancelled() const { return m_cancelled; }
    // Whether the detector is being written now (see DeviceWrite).
    bool writing() const { return m_writing; }
    // The detector the running operation belongs to: the identity the link
    // held when the operation began (the link's own one between operations).
    // Only this detector is written (see DeviceWrite).
    const DeviceIdentity &boundIdentity() const { return operationRunning() ? m_bound : Identity; }
    // Why the last OpenComPort failed, in the system's words (empty when it
    // worked), and whether for want of access rights.
    const QString &openError() const { return m_openError; }
    bool openDenied() const { return m_openDenied; }
    bool openBusy() const { return m_openBusy; }
    SerialTransport &transport() { return *hComPort; }
    Frontend &frontend() { return m_frontend; }
    // Where the writes of this link's operations are recorded (see
    // history/WriteHistory.h); null: nowhere.
    WriteHistory *writeHistory() const { return m_writeHistory; }
    void setWriteHistory(WriteHistory *history) { m_writeHistory = history; }
    // The ports as the link knows them now, without asking any: the
    // detector's, and each candidate with what it answered when last asked
    // (see AskedPorts). For the report a person sends to support.
    QList<PortState> knownPorts() const;

Q_SIGNALS:
    // After every successful identification: what to store and what to show.
    void identified(const corvane::DeviceIdentity &identity, const corvane::IdentityDisplay &display);
    // The watch's verdict for the content buttons and mmResetLogin: false on
    // every tick that finds the detector absent, true once it is identified.
    void contentControlsEnabled(bool enabled);
    // An operation (or the watch's identification) has taken the link, or
    // the last one holding it has let go, whether it worked or not.
    void operationRunningChanged(bool running);
    // A write into the detector has begun, or has ended (closing packet out,
    // or failed).
    void writingChanged(bool writing);
    // A stop held back during a write is now carried out.
    void stopDue();
    // The detector moved on in its course.
    void detectorStateChanged(corvane::DeviceLink::DetectorState state);

private:
    Frontend &m_frontend;
    std::unique_ptr<PortEnumerator> m_enumerator;
    QString m_serverBase;
    QString m_programPath;
    bool waitSlice();
    // Stores what the detector said and tells the front ends; returns what
    // is shown of it.
    IdentityDisplay takeIdentity(IdentityAnswer decoded);
    void setState(DetectorState state);
    // One request to the detector the operation is bound to, on the port as
    // it is open now.
    enum class BoundAnswer { Same, Stranger, Implausible, Silent };
    BoundAnswer askBound(std::optional<IdentityAnswer> *answer = nullptr);
    // Requests sent on the port and the detector's answers read from it,
    // counted from the last time it was plugged in (see askIdentity()). A
    // detector busy reading or committing may leave requests unanswered
    // and answer them later, in order, one answer a request at most: the
    // n-th answer read is to the n-th request or a later one. An answer is
    // the detector's word on a write only when more answers have been read
    // than requests had been sent before the write began.
    qint64 m_requestsSent = 0;
    qint64 m_answersRead = 0;
    qint64 m_requestsBeforeWrite = 0;
    QString m_countedPort;
    void restartCounts(const QString &port);
    bool answeredSinceWrite() const { return m_answersRead > m_requestsBeforeWrite; }
    bool stopped() const { return m_cancelled || m_waiting.abandoned(); }

    Waiting m_waiting;
    bool m_cancelled = false;
    bool m_writing = false;
    bool m_stopHeld = false;
    bool m_leaving = false;
    bool m_inTick = false;
    int m_operations = 0;
    bool m_watchIdentifying = false;
    // The open error box of the watch is shown once per appearance of the
    // detector; the status line keeps the failure meanwhile.
    bool m_watchShowedOpenError = false;
    bool m_quietOpenError = false;
    bool m_waitForHeld = true;
    bool m_awaitingDetector = false;
    // Something went to the detector in the running operation and has not
    // been confirmed yet: the next write waits for it to answer (a run of
    // sounds, each committed while the next is asked for).
    bool m_unconfirmedWrite = false;
    int m_confirmTimeLimitMs = 0;
    int confirmLimit(int ms) const { return m_confirmTimeLimitMs > 0 ? qMin(ms, m_confirmTimeLimitMs) : ms; }
    DetectorState m_state = DetectorState::Candidate;
    QString m_openError;
    bool m_openDenied = false;
    bool m_openBusy = false;
    AskedPorts m_asked;
    quint64 m_absences = 0; // ticks that found the detector gone
    DeviceIdentity m_bound;
    WriteHistory *m_writeHistory = nullptr;
    friend class OperationGuard;
    friend class DeviceWrite;

    std::unique_ptr<SerialTransport> hComPort;
    QString ComPortName;
    bool Connected = false;
    DeviceIdentity Identity;
    IdentityDisplay m_shown;
    QString UpdateUrl;
};

// Held from right before the first byte of an image or a sound goes to the
// detector until its closing packet has gone out (or the write failed).
// Taken on the open, configured port. Nothing may be written (permitted() is
// false) when the operation was cancelled before, or when the detector on
// the port is not the one the operation began with: it is asked for its
// identity once more, and another model or serial number, two answers that
// are no detector's, or no answer, mean that it was unplugged and another
// device (or none that answers) took its place. That is shown by a box and
// the status. After an earlier write of the same operation (the sound
// before) a silent detector is still committing it: it is waited for, as a
// confirmation waits. end() tells whether everything went out.
class DeviceWrite
{
public:
    explicit DeviceWrite(DeviceLink &link);
    ~DeviceWrite();
    // The data and the closing packet went out (or not); before the guard
    // ends. Without it, the write counts as not gone out.
    void wentOut(bool whole) { m_wentOut = whole; }
    DeviceWrite(const DeviceWrite &) = delete;
    DeviceWrite &operator=(const DeviceWrite &) = delete;

    enum class Refusal {
        None,
        Cancelled,       // stopped before the first byte
        DetectorChanged, // another device on the port, or one that does not answer
    };
    bool permitted() const { return m_refusal == Refusal::None; }
    Refusal refusal() const { return m_refusal; }

    static QString detectorChangedText();
    static QString detectorChangedStatus();

private:
    DeviceLink &m_link;
    Refusal m_refusal = Refusal::None;
    bool m_wentOut = false;
};

// Whether a port name can be opened at all: not empty, no zero character,
// and within the system's path length limit.
bool isUsablePortName(const QString &name);

} // namespace corvane
