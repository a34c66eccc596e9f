#pragma once

#include "cli/FeedbackInput.h"
#include "content/SoundFlow.h"
#include "device/DeviceIdentity.h"
#include "update/ServerUpdates.h"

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
    QStringList args;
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

struct Command
{
    QString name;
    QString usage;
    QString summary;
    int arguments; // after the command's name; -1: any number, the command checks them
    std::function<int(Context &)> run;
};

const QList<Command> &commands();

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

} // namespace cli
} // namespace corvane
