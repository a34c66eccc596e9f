#pragma once

#include <QString>

namespace corvane {

class DeviceLink;

// The two kinds of file the user can write into the detector. They differ
// only in these values.
struct ContentFileKind
{
    const char *name;              // for the terminal: "database", "firmware"
    QString workingStatus;
    qint64 minimumSize;
    qint64 maximumSize;            // inclusive
    QString sizeErrorText;         // box and status for a size out of range
    unsigned char kindLetter;
    QString dataFailureText;       // box when a data packet cannot be written
    QString successStatus;
    QString failureStatus;
};

const ContentFileKind &databaseFileKind();
const ContentFileKind &firmwareFileKind();

enum class SendOutcome {
    Sent,       // both the data and the closing packet went out
    Failed,     // reported by box and/or status
    Unreadable, // the file could not be read: shown by the default error report
    Cancelled,  // stopped before the first byte went to the detector: nothing was written
};

// Opens and sets up the port, reads the file whole, checks its size, streams
// it with the kind's letter and sets the final status.
SendOutcome sendContentFile(DeviceLink &link, const ContentFileKind &kind, const QString &fileName);
inline SendOutcome SendBaseFile(DeviceLink &link, const QString &fileName)
{
    return sendContentFile(link, databaseFileKind(), fileName);
}
inline SendOutcome SendFirmwareFile(DeviceLink &link, const QString &fileName)
{
    return sendContentFile(link, firmwareFileKind(), fileName);
}

// What a click on "Загрузить базу из файла" / "Загрузить прошивку из файла"
// does once a file is chosen: the working status, the sending operation and
// the identification afterwards (not after an unreadable file).
SendOutcome loadContentFile(DeviceLink &link, const ContentFileKind &kind, const QString &fileName);

} // namespace corvane
