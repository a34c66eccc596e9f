#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "common/AppTexts.h"
#include "device/DeviceIdentity.h"

namespace corvane {

class AccountStore;
class DeviceLink;
class Exchange;
struct ContentFileKind;

// The two updates from the server differ only in these values.
struct ServerUpdateKind
{
    const char *name;                // for the terminal: "database", "firmware"
    LaterText clickStatus; // shown on the click
    const ContentFileKind &content;  // transfer, texts of the transfer and final status
    bool firmware;                   // check item 1 (five characters), board version in the check
    LaterText currentBoxText;
    LaterText currentStatus;
    // The server holds an older version: the question before writing it
    // (%1 the server's version, %2 the detector's), and the status when it
    // is not written.
    LaterText olderQuestion;
    LaterText olderStatus;
    // The detector's own version cannot be read, so the server's cannot be
    // called newer or older: the same question and status for that.
    LaterText incomparableQuestion;
    LaterText incomparableStatus;
};

const ServerUpdateKind &databaseUpdateKind();
const ServerUpdateKind &firmwareUpdateKind();

enum class UpdateOutcome {
    Updated, // downloaded, written, and the detector now reports the server's version
    Current, // the detector already holds the server's version
    Older,   // the server's version is older and was not written (not asked for, or declined)
    Incomparable, // the detector's version cannot be compared with the server's; not written (not asked for, or declined)
    Failed,  // reported by box and/or status
    Aborted, // an error ended it in the middle, shown by the default error report
    Cancelled, // stopped before the first byte went to the detector: nothing was written
    NotConfirmed, // written, but the detector did not answer afterwards or reports another version
    DetectorChanged, // another device (or a silent one) took the detector's place: nothing written, shown
};

// What an update does with a server version older than the detector's (a
// maker may roll a bad image back), or one that cannot be compared with the
// detector's: neither is written unasked.
enum class OlderVersion {
    Skip,  // not written; the status says so
    Ask,   // the Yes/No question first (default No)
    Write, // written like a newer one
};

// One update from the server as its caller asks for it, and what the step
// itself found: the version its own check reported for the image it went on
// to download (empty when it downloaded none). The server may hold another
// version than an earlier check saw; this is the one the step wrote.
struct UpdateStep
{
    OlderVersion older = OlderVersion::Skip;
    QByteArray version;   // as the server sent it
    QString shownVersion; // as the window shows versions
};

// The first two steps of every update: the probe and the account step.
// Failed: the probe's failure was shown; Aborted: the account step ended it
// (shown by the default error report or the server-data box).
enum class ServerStep { Ready, Failed, Aborted };
ServerStep openServerSession(Exchange &exchange, AccountStore &store, const QString &url, QByteArray &login,
                             QByteArray &password);

// The kind's check (v=0) posted and its answer judged. Failed: the
// server-data box was shown; Aborted: the post or the missing item was shown
// through the default error report. serverVersion is the answer's item.
// A version that cannot be read (see update::VersionOrder) is the server-data
// error: Failed.
struct ServerVersionCheck
{
    enum class Verdict { Newer, Current, Older, Incomparable, Failed, Aborted } verdict;
    QByteArray serverVersion;
};
ServerVersionCheck checkServerVersion(Exchange &exchange, const QString &url, const ServerUpdateKind &kind,
                                      const DeviceIdentity &identity, const QByteArray &login,
                                      const QByteArray &password);

// What a check of both kinds found, as data: the versions in the form the
// window shows them, whether the server's is newer, or why it is not known.
struct UpdateCheckItem
{
    QString detectorVersion;
    QString serverVersion; // empty when the check of this kind failed
    bool newer = false;
    bool older = false; // the server holds an older version: never offered as new
    // The detector's own version cannot be read: the server's can be called
    // neither newer nor older, and is never offered as new.
    bool unknown = false;
    QString failure;    // empty when the check of this kind worked
};
struct UpdateCheck
{
    UpdateCheckItem database;
    UpdateCheckItem firmware;
    // Why neither could be checked (probe, account step); empty otherwise.
    QString failure;
    bool unreachable = false; // the probe failed: offline, or the server down
    bool cancelled = false;
    // The account's key is in a secret store that would have to ask the
    // person first (a run that may not ask): nothing was asked of the server
    // that needs the account.
    bool accountNotAvailableNow = false;

    bool updateAvailable() const { return database.newer || firmware.newer; }
    bool failed() const
    {
        return cancelled || !failure.isEmpty() || !database.failure.isEmpty() || !firmware.failure.isEmpty();
    }
};

// "Доступна новая база данных 16.12.2026" / "… прошивка 01.07", both
// when both are newer; empty when neither is.
QString updateAvailableText(const UpdateCheck &check);

// The server's version text as the window shows versions: a database
// version as day.month.year where it reads as one date ("16122026" →
// "16.12.2026", see update::databaseVersionReadings), anything else as it
// came.
QString displayServerVersion(const QByteArray &version, bool firmware);

// Probe, account step and both checks (the v=0 lines of the updates) for the
// detector identified last; nothing is downloaded or written into it. What
// the steps would show goes through the link's front end as usual: the
// caller silences it and takes the failure texts from what it would show
// (see Session::checkForUpdates). `failureText` gives the last text shown.
UpdateCheck checkForUpdates(DeviceLink &link, Exchange &exchange, AccountStore &store,
                            const std::function<QString()> &failureText);

// Probe, account step, check, download, transfer, and the detector's
// confirmation that it holds the version the check named (see
// confirmContentWrite); what LoadBaseFromInet / LoadFirmwareFromInet do.
// The caller holds the operation guard. An older version on the server is
// dealt with as step.older says; step.version tells which version was
// downloaded.
UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind,
                             UpdateStep &step);
UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind);
inline bool LoadBaseFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store);
inline bool LoadFirmwareFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store);

// What a click on "Загрузить базу с сайта" / "Загрузить прошивку с сайта"
// does: the guard for the whole operation, the click status, the update, and
// the identification afterwards (not after an error that ended it).
UpdateOutcome updateFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store,
                               const ServerUpdateKind &kind, UpdateStep &step);
UpdateOutcome updateFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store,
                               const ServerUpdateKind &kind);

// The feedback message, under its own guard: probe (a failure shows the box
// only), account step, the feedback request, the success box and status.
// True when the request was posted and answered without an error.
bool SendFeedback(DeviceLink &link, Exchange &exchange, AccountStore &store, const QByteArray &body);
// The status a delivered message leaves.
QString feedbackSentStatus();

inline bool LoadBaseFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store)
{
    return loadFromServer(link, exchange, store, databaseUpdateKind()) == UpdateOutcome::Updated;
}

inline bool LoadFirmwareFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store)
{
    return loadFromServer(link, exchange, store, firmwareUpdateKind()) == UpdateOutcome::Updated;
}

} // namespace corvane
