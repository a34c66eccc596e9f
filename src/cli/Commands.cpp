// The commands of corvane-cli, with their usage and summary for --help.

#include "cli/Command.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

// The number before each handler matches the operands in the usage text: 0 where there are none, 1
// for the two commands that need FILE, -1 where the count varies (load-sounds takes --all or
// several N, report takes FILE or nothing). Options are not counted, so info has 0 although it
// accepts --json. Change the usage text and this number together.
const QList<Command> &commands()
{
    // A function-local static is built on the first call, so code that runs during static
    // initialisation elsewhere can use the table too. Each entry is positional: name, usage,
    // summary, operand count, handler. A swapped usage and summary would still compile, since both
    // are strings.
    static const QList<Command> list = {
        {u"ports"_s, u"ports [--json]"_s,
         u"list the USB serial ports and what each with the detector's USB ID answered; * marks the detector's"_s, 0,
         commandPorts},
        {u"info"_s, u"info [--json]"_s, u"identify the detector and show its information"_s, 0, commandInfo},
        {u"load-db"_s, u"load-db FILE"_s, u"write a database file into the detector"_s, 1,
         commandLoadDatabase},
        {u"load-fw"_s, u"load-fw FILE"_s, u"write a firmware file into the detector"_s, 1,
         commandLoadFirmware},
        {u"sounds"_s, u"sounds"_s, u"list the sound catalogue and whether each WAV file is ready"_s, 0, commandSounds},
        {u"load-sounds"_s, u"load-sounds (--all | N ...)"_s, u"write the catalogue's sounds N ... (or all) into the detector"_s,
         -1, commandLoadSounds},
        {u"reset-login"_s, u"reset-login"_s, u"get a new login and password from the update server (asks; --yes)"_s, 0,
         commandResetLogin},
        {u"check"_s, u"check [--notify]"_s,
         u"ask the server for a newer database and firmware (exit 10: there is one); nothing is written"_s, 0,
         commandCheck},
        {u"update"_s, u"update"_s, u"update-db, then update-fw, each only when the server's is newer"_s, 0,
         commandUpdate},
        {u"update-db"_s, u"update-db"_s, u"bring the detector's database up to date from the server"_s, 0,
         commandUpdateDatabase},
        {u"update-fw"_s, u"update-fw"_s, u"bring the detector's firmware up to date from the server"_s, 0,
         commandUpdateFirmware},
        {u"feedback"_s, u"feedback"_s,
         u"send a message to the maker: --name NAME [--phone P] [--email E] (--message TEXT | --message-file FILE)"_s,
         0, commandFeedback},
        {u"history"_s, u"history [--json] [--serial S]"_s,
         u"list what was written into detectors, newest first (S: one detector's 24-digit serial number)"_s, 0,
         commandHistory},
        {u"report"_s, u"report [FILE]"_s,
         u"write a report for the maker's support (version, system, ports, history, trace) to FILE or the output"_s,
         -1, commandReport},
    };
    // The reference stays valid until the program exits, and every call returns the same list, so
    // callers may keep pointers to its entries.
    return list;
}

} // namespace corvane::cli
