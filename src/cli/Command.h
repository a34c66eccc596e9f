#pragma once

#include "cli/FeedbackInput.h"
#include "content/SoundFlow.h"
#include "device/DeviceIdentity.h"
#include "update/ServerUpdates.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>

namespace corvane {

class DeviceLink;
class Session;
class TerminalFrontend;
class Trace;

namespace cli {

enum ExitCode { Success = 0, Failed = 1, BadUsage = 2, UpdateAvailable = 10 };

// The fixed set of error codes of --json's {"error":{"code","message"}}.
namespace error {
inline constexpr const char *usage = "usage";
inline constexpr const char *noDetector = "no-detector";
inline constexpr const char *portUnavailable = "port-unavailable";
inline constexpr const char *noAnswer = "no-answer";
inline constexpr const char *anotherDevice = "another-device";
inline constexpr const char *file = "file";
inline constexpr const char *writeFailed = "write-failed";
inline constexpr const char *notConfirmed = "not-confirmed";
inline constexpr const char *detectorChanged = "detector-changed";
inline constexpr const char *serverUnreachable = "server-unreachable";
inline constexpr const char *serverAnswer = "server-answer";
inline constexpr const char *login = "login";
inline constexpr const char *declined = "declined";
inline constexpr const char *interrupted = "interrupted";
inline constexpr const char *failed = "failed";
} // namespace error

// What every command gets: the parsed options, the terminal front end and,
// made on first use, the session.
class Context
{
public:
    Context(TerminalFrontend &frontend, QString port, QString portFrom, QString server);
    ~Context();

    TerminalFrontend &frontend;
    QString port;     // --port, else CORVANE_PORT, else the setting
    QString portFrom; // where the port was configured, for messages
    QString server;   // --server, else CORVANE_SERVER, else the setting
    QStringList args; // the command's name, then its arguments
    // --catalogue and --sounds-dir over the program's own places; the WAV
    // files' folder is empty until a command needs it (see soundPlaces()).
    SoundPlaces sounds;
    bool allSounds = false; // --all
    FeedbackOptions feedback;
    bool json = false; // --json: one JSON object on standard output
    bool notify = false; // check --notify: a desktop notification instead of output
    bool allowOlder = false; // --allow-older: the updates write an older server version too
    QString serialFilter;    // history --serial: one detector's entries only
    std::shared_ptr<Trace> trace; // --trace: every exchange of the session goes into it
    // What the identifications of the command showed (the window's
    // device-information labels), and how many there were.
    IdentityDisplay shown;
    int identifications = 0;
    // Why the command failed, for --json's error object: one of the fixed
    // codes (see README), and the message; empty until something failed.
    QString errorCode;
    QString errorMessage;
    bool resultPrinted = false; // --json: the command's object is out
    // What became of a write into the detector, for the last word after a
    // signal: none began, written and confirmed, written but not confirmed.
    enum class Written { None, Confirmed, NotConfirmed } written = Written::None;
    int stopSignal = 0; // the first signal that asked the command to stop

    // The catalogue and the folder of its WAV files: --sounds-dir, else
    // Sounds under the working folder or beside the catalogue.
    SoundPlaces soundPlaces() const;

    Session &session();
    bool hasSession() const { return bool(m_session); }
    // Gives the port back (with its terminal settings) before the program
    // ends as a signal asked.
    void endSession();

private:
    std::unique_ptr<Session> m_session;
};


int commandPorts(Context &ctx);
int commandInfo(Context &ctx);
int commandLoadDatabase(Context &ctx);
int commandLoadFirmware(Context &ctx);
int commandSounds(Context &ctx);
int commandLoadSounds(Context &ctx);
int commandResetLogin(Context &ctx);
int commandUpdateDatabase(Context &ctx);
int commandUpdateFirmware(Context &ctx);
int commandFeedback(Context &ctx);
int commandCheck(Context &ctx);
int commandUpdate(Context &ctx);
int commandHistory(Context &ctx);
int commandReport(Context &ctx);

// ---- shared by the commands ----

void print(FILE *stream, const QString &text);
// What the progress lines call a phase ("database", "firmware"), in the
// user's language.
QString phaseName(const QString &key);
// An error or a warning on standard error: "corvane-cli: TEXT".
void warn(const QString &text);
// The command failed for this reason (the first reason given is kept);
// the message is what --json's error object says.
int failWith(Context &ctx, const char *code, const QString &message = {}, int exitCode = 1);
// --json: the command's result, one line on standard output.
void printJson(Context &ctx, const QByteArray &json);
// Text from the detector or a catalogue on its way to a terminal: a control
// character (an escape sequence in the firmware field, say) must not steer
// the terminal.
QString printable(QString text);

// Finds the detector and identifies it, as the window's watch does before
// it enables the content buttons; says on standard error what it did not
// find.
bool connectDetector(Context &ctx);
// Why the port could not be opened, after the box that says it could not;
// nothing when it opened or the operation was cancelled.
void explainOpenFailure(const DeviceLink &link);
// After a content command that went through: the versions the detector
// reports now, or that it did not answer the identification afterwards.
void reportWhatTheDetectorHolds(Context &ctx, int identificationsBefore);

// How an older version on the server is dealt with (--allow-older).
OlderVersion olderVersionRule(const Context &ctx);
// What one update step came to, for its summary line: "обновлена до X"
// with the version the step itself downloaded, else what it did not do.
QString updateStepSummary(UpdateOutcome outcome, const UpdateStep &step);
// After an older version (or one that cannot be compared with the
// detector's) was passed over: how to write it all the same.
void explainOlderSkipped(bool incomparable = false);
// The summary of a step passed over for a version that cannot be compared.
QString incomparableSkipped();
// --json's object of one update step: {"outcome", "version"}.
QJsonObject updateStepJson(UpdateOutcome outcome, const UpdateStep &step);
// After a request to the server failed: a failed connection named by its
// cause (refused, TLS, name not found, time-out) with libcurl's reason,
// after the command's name; true when it was one. Sets the error code.
bool explainServerFailure(Context &ctx);

} // namespace cli
} // namespace corvane
