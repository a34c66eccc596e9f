#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane {

struct DeviceIdentity;

// What travels to and from the update server, as pure functions: the request
// lines (8-bit windows-1251 texts), the one-parameter form body they are sent
// as, the answer items, and the header values every request carries.

// One request header and its exact value.
struct HttpHeader
{
    QByteArray name;
    QByteArray value;
};
// The headers of every request, the probe included, in the order sent.
const QList<HttpHeader> &requestHeaders();

// The form body of one request line: the text before the first "=" is the
// parameter's name, the rest its value; both form-encoded (A-Z a-z 0-9 * - . _
// kept, space as "+", every other character as its UTF-8 bytes in %XX).
// The line is 8-bit windows-1251 text.
QByteArray formBody(const QByteArray &line);

// The answer items of an answer text: blanks, control characters and ";"
// separate items, a double-quoted item may hold them (a doubled quote stands
// for one). Each item comes back as 8-bit windows-1251 text.
QList<QByteArray> SplitAnswer(const QString &answer);

// Removes every character of code 32 or less from both ends, comparing the
// unsigned byte (bytes of 128 and above are letters in windows-1251).
QByteArray trimControl(const QByteArray &text);

// Whether a text contains "error" in any letter case.
bool containsErrorWord(const QByteArray &text);

// The request lines, built as the server expects them. Values go in as they
// are: a ";" or "=" inside one travels as part of the line.
QByteArray accountRequestLine();                                               // v=5
QByteArray accountResetLine(const QByteArray &login, const QByteArray &password); // v=6
QByteArray databaseCheckLine(const DeviceIdentity &identity, const QByteArray &login,
                             const QByteArray &password);                      // v=0
QByteArray firmwareCheckLine(const DeviceIdentity &identity, const QByteArray &login,
                             const QByteArray &password);                      // v=0 with plata
QByteArray databaseDownloadLine(const DeviceIdentity &identity, const QByteArray &login,
                                const QByteArray &password);                   // v=1
QByteArray firmwareDownloadLine(const DeviceIdentity &identity, const QByteArray &login,
                                const QByteArray &password);                   // v=2
QByteArray feedbackLine(const QByteArray &login, const QByteArray &password,
                        const QByteArray &feedbackBody);                       // v=4

} // namespace corvane
