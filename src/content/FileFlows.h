#pragma once

#include "common/AppTexts.h"

#include <QString>

#include <functional>

namespace corvane {

class DeviceLink;
struct DeviceIdentity;

// The two kinds of file the user can write into the detector. They differ
// only in these values.
struct ContentFileKind
{
    const char *name;              // for the terminal: "database", "firmware"
    LaterText workingStatus;
    qint64 minimumSize;
    qint64 maximumSize;            // inclusive
    LaterText sizeErrorText; // box and status for a size out of range
    unsigned char kindLetter;
    LaterText dataFailureText; // box when a data packet cannot be written
    LaterText successStatus;
    LaterText failureStatus;
    // The detector did not confirm that it took the image: box and status.
    LaterText notConfirmedText;
    LaterText notConfirmedStatus;
    // How long the detector may take to say that it holds the image (see
    // DeviceLink::confirmWrite): new firmware may be flashed and the
    // detector restart within this.
    int confirmMs;
};

const ContentFileKind &databaseFileKind();
const ContentFileKind &firmwareFileKind();

enum class SendOutcome {
    Sent,         // the data and the closing packet went out, and the detector answered afterwards
    Failed,       // reported by box and/or status
    Unreadable,   // the file could not be read: shown by the default error report
    Cancelled,    // stopped before the first byte went to the detector: nothing was written
    NotConfirmed, // written, but the detector did not answer afterwards (or the wait for it was stopped)
};

// Opens and sets up the port, reads the file whole, checks its size, streams
// it with the kind's letter, has the detector confirm it (see
// confirmContentWrite) and sets the final status.
SendOutcome sendContentFile(DeviceLink &link, const ContentFileKind &kind, const QString &fileName);
inline SendOutcome SendBaseFile(DeviceLink &link, const QString &fileName)
{
    return sendContentFile(link, databaseFileKind(), fileName);
}
inline SendOutcome SendFirmwareFile(DeviceLink &link, const QString &fileName)
{
    return sendContentFile(link, firmwareFileKind(), fileName);
}

// After an image went into the detector (data and closing packet out): the
// detector is asked who it is until it answers with what it was sent, within
// the kind's time, and waited for when it went away to restart (see
// DeviceLink::confirmWrite). The write is confirmed when the same detector
// (model and all serial number bytes) answers and `holdsWhatWasSent` (when
// given) accepts what it reports now; then the kind's success status.
// Otherwise the kind's "not confirmed" box and status. True only when
// confirmed; a wait that was stopped is not confirmed, and says nothing more.
bool confirmContentWrite(DeviceLink &link, const ContentFileKind &kind, bool portWentAway,
                         const std::function<bool(const DeviceIdentity &)> &holdsWhatWasSent = {});

// What a click on "Загрузить базу из файла" / "Загрузить прошивку из файла"
// does once a file is chosen: the working status, the sending operation and
// the identification afterwards (not after an unreadable file; after an
// image that went out, the confirmation was that).
SendOutcome loadContentFile(DeviceLink &link, const ContentFileKind &kind, const QString &fileName);

} // namespace corvane
