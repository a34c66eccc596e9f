#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

class AccountStore;
class DeviceLink;
class Exchange;
struct ContentFileKind;

// The two updates from the server differ only in these values.
struct ServerUpdateKind
{
    const char *name;                // for the terminal: "database", "firmware"
    QString clickStatus;             // shown on the click
    const ContentFileKind &content;  // transfer, texts of the transfer and final status
    bool firmware;                   // check item 1 (five characters), board version in the check
    QString currentBoxText;
    QString currentStatus;
};

const ServerUpdateKind &databaseUpdateKind();
const ServerUpdateKind &firmwareUpdateKind();

enum class UpdateOutcome {
    Updated, // downloaded, and both the data and the closing packet went out
    Current, // the detector already holds the server's version
    Failed,  // reported by box and/or status
    Aborted, // an error ended it in the middle, shown by the default error report
    Cancelled, // stopped before the first byte went to the detector: nothing was written
};

// Probe, account step, check, download, transfer; what
// LoadBaseFromInet / LoadFirmwareFromInet do. The caller holds the
// operation guard.
UpdateOutcome loadFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store, const ServerUpdateKind &kind);
inline bool LoadBaseFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store);
inline bool LoadFirmwareFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store);

// What a click on "Загрузить базу с сайта" / "Загрузить прошивку с сайта"
// does: the guard for the whole operation, the click status, the update, and
// the identification afterwards (not after an error that ended it).
UpdateOutcome updateFromServer(DeviceLink &link, Exchange &exchange, AccountStore &store,
                               const ServerUpdateKind &kind);

// The feedback message, under its own guard: probe (a failure shows the box
// only), account step, the feedback request, the success box and status.
// True when the request was posted and answered without an error.
bool SendFeedback(DeviceLink &link, Exchange &exchange, AccountStore &store, const QByteArray &body);

inline bool LoadBaseFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store)
{
    return loadFromServer(link, exchange, store, databaseUpdateKind()) == UpdateOutcome::Updated;
}

inline bool LoadFirmwareFromInet(DeviceLink &link, Exchange &exchange, AccountStore &store)
{
    return loadFromServer(link, exchange, store, firmwareUpdateKind()) == UpdateOutcome::Updated;
}

} // namespace corvane
