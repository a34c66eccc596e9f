// The table of commands and options, and what is made from it: the parser,
// the help, each command's help and the bash completion.

#include "cli/CommandLine.h"

#include "cli/CliText.h"
#include "cli/Command.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvane::cli {

// The single source for the parser, the help texts and the completion: a row added here appears in
// all of them. The list is const and lives until the program ends, so pointers to its rows stay
// valid and can be compared to tell whether two options are the same.
const QList<OptionSpec> &optionTable()
{
    // A null value name marks a flag, and the parser refuses a value for it; the other rows must
    // be given one. The value kind matters only to bashCompletion in this file, and the last field
    // says whether the option goes with every command. QT_TRANSLATE_NOOP only marks a text, and
    // Cli::tr translates it where it is shown, so the table may be built before a translation is
    // loaded.
    static const QList<OptionSpec> table = {
        {"help", 'h', nullptr, ValueKind::None,
         QT_TRANSLATE_NOOP("Cli", "Show the help (after a command: that command's help)."), true},
        {"version", 'V', nullptr, ValueKind::None, QT_TRANSLATE_NOOP("Cli", "Show the program's version."), true},
        {"port", 0, "PATH", ValueKind::Port,
         QT_TRANSLATE_NOOP("Cli", "Use the detector on this serial port (no USB search)."), true},
        {"server", 0, "URL", ValueKind::Text,
         QT_TRANSLATE_NOOP("Cli", "The update server's base address (http or https)."), true},
        {"catalogue", 0, "FILE", ValueKind::File,
         QT_TRANSLATE_NOOP("Cli", "The sound catalogue (default: Sounds.ini beside the program)."), true},
        {"sounds-dir", 0, "DIR", ValueKind::Dir,
         QT_TRANSLATE_NOOP("Cli", "The folder of the WAV files (default: Sounds in the working folder, else beside the catalogue)."), true},
        {"trace", 0, "FILE", ValueKind::File,
         QT_TRANSLATE_NOOP("Cli",
                           "Write every exchange with the detector and the server into FILE (JSON lines; no "
                           "password)."),
         true},
        {"json", 0, nullptr, ValueKind::None,
         QT_TRANSLATE_NOOP("Cli", "Print the result as one JSON object on standard output (history: an array)."),
         false},
        {"all", 0, nullptr, ValueKind::None, QT_TRANSLATE_NOOP("Cli", "Every sound of the catalogue."), false},
        {"yes", 'y', nullptr, ValueKind::None, QT_TRANSLATE_NOOP("Cli", "Answer Yes to the confirmation question."),
         false},
        {"notify", 0, nullptr, ValueKind::None,
         QT_TRANSLATE_NOOP("Cli", "Quiet; a desktop notification when an update is there."), false},
        {"allow-older", 0, nullptr, ValueKind::None,
         QT_TRANSLATE_NOOP("Cli",
                           "Write the server's version also when it is older than the detector's (a maker may "
                           "roll a bad image back), or when the detector's own version cannot be read to compare "
                           "it."),
         false},
        {"serial", 0, "S", ValueKind::Text,
         QT_TRANSLATE_NOOP("Cli", "Only the entries of the detector with this serial number (24 hex digits)."),
         false},
        {"name", 0, "NAME", ValueKind::Text, QT_TRANSLATE_NOOP("Cli", "Your name."), false},
        {"phone", 0, "PHONE", ValueKind::Text, QT_TRANSLATE_NOOP("Cli", "A phone number to answer on (digits)."),
         false},
        {"email", 0, "EMAIL", ValueKind::Text, QT_TRANSLATE_NOOP("Cli", "An e-mail address to answer to."), false},
        {"message", 0, "TEXT", ValueKind::Text, QT_TRANSLATE_NOOP("Cli", "The message."), false},
        {"message-file", 0, "FILE", ValueKind::File,
         QT_TRANSLATE_NOOP("Cli", "Read the message from FILE (UTF-8)."), false},
    };
    return table;
}

// Each row gives the name, the words after it for the usage line, the least and greatest number of
// arguments, their kind for completion, the command's own options, whether --json goes with it, a
// summary, a longer help text and the function to run. An empty argument text has to be "" and not
// null, because usageLine and generalHelp look at its first character.
const QList<CommandSpec> &commandTable()
{
    // A greatest count of -1 means no upper limit, as for load-sounds. Its least count is 0
    // because --all can stand in for the numbers, so the parser does not notice when both are left
    // out. The help row has no function: parseCommandLine answers that word itself by setting the
    // help flag.
    static const QList<CommandSpec> table = {
        {"ports", "", 0, 0, ValueKind::None, {}, true,
         QT_TRANSLATE_NOOP("Cli", "list the USB serial ports and what each candidate answered"),
         QT_TRANSLATE_NOOP("Cli",
                           "Lists the USB serial ports with their USB ID and what each candidate answered to the "
                           "identification request; * marks the detector's. Exit status 1 when none answered as "
                           "the detector."),
         commandPorts},
        {"info", "", 0, 0, ValueKind::None, {}, true,
         QT_TRANSLATE_NOOP("Cli", "identify the detector and show its information"),
         QT_TRANSLATE_NOOP("Cli",
                           "Finds and identifies the detector and prints its model, serial number, board, firmware "
                           "and database versions, and the program's version."),
         commandInfo},
        {"load-db", "FILE", 1, 1, ValueKind::File, {}, true,
         QT_TRANSLATE_NOOP("Cli", "write a database file into the detector"),
         QT_TRANSLATE_NOOP("Cli",
                           "Writes a database file into the detector. The file is checked before the detector is "
                           "touched: one that is missing or cannot be read is refused (exit status 1)."),
         commandLoadDatabase},
        {"load-fw", "FILE", 1, 1, ValueKind::File, {}, true,
         QT_TRANSLATE_NOOP("Cli", "write a firmware file into the detector"),
         QT_TRANSLATE_NOOP("Cli",
                           "Writes a firmware file into the detector and waits for it to restart, up to 60 "
                           "seconds. A missing or unreadable file is refused before the detector is touched (exit "
                           "status 1)."),
         commandLoadFirmware},
        {"sounds", "", 0, 0, ValueKind::None, {}, true,
         QT_TRANSLATE_NOOP("Cli", "list the sound catalogue and whether each WAV file is ready"),
         QT_TRANSLATE_NOOP("Cli",
                           "Lists the sound catalogue (--catalogue) and whether each prompt's WAV file (in "
                           "--sounds-dir) is there and would be taken."),
         commandSounds},
        {"load-sounds", "(--all | N ...)", 0, -1, ValueKind::Sound, {u"all"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "write the catalogue's sounds N ... (or all) into the detector"),
         QT_TRANSLATE_NOOP("Cli",
                           "Writes the catalogue's prompts numbered N ... (or all of them) into the detector. Every "
                           "number is checked against the catalogue before the detector is touched: a number that "
                           "is not in it is bad usage (exit status 2)."),
         commandLoadSounds},
        {"reset-login", "", 0, 0, ValueKind::None, {u"yes"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "get a new login and password from the update server"),
         QT_TRANSLATE_NOOP("Cli",
                           "Asks the update server for a new login and password. It asks first on the terminal; "
                           "--yes answers for you. Without a terminal and without --yes it declines (exit status "
                           "1)."),
         commandResetLogin},
        {"check", "", 0, 0, ValueKind::None, {u"notify"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "ask the server for a newer database and firmware; nothing is written"),
         QT_TRANSLATE_NOOP("Cli",
                           "Asks the update server whether it holds a newer database or firmware for the detector. "
                           "Exit status 10: the server holds a newer one; 0: both are current (or the server's is "
                           "older); 1: it cannot tell and nothing newer was found."),
         commandCheck},
        {"update", "", 0, 0, ValueKind::None, {u"allow-older"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "update-db, then update-fw, each only when the server's is newer"),
         QT_TRANSLATE_NOOP("Cli",
                           "Brings the database, then the firmware up to date from the server, each only when the "
                           "server's version is newer, and ends with one line for each."),
         commandUpdate},
        {"update-db", "", 0, 0, ValueKind::None, {u"allow-older"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "bring the detector's database up to date from the server"),
         QT_TRANSLATE_NOOP("Cli",
                           "Downloads the server's database when it is newer and writes it into the detector, which "
                           "must then report that version. An older version is passed over unless --allow-older."),
         commandUpdateDatabase},
        {"update-fw", "", 0, 0, ValueKind::None, {u"allow-older"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "bring the detector's firmware up to date from the server"),
         QT_TRANSLATE_NOOP("Cli",
                           "Downloads the server's firmware when it is newer and writes it into the detector, which "
                           "may restart and must then report that version. An older version is passed over unless "
                           "--allow-older."),
         commandUpdateFirmware},
        {"feedback", "", 0, 0, ValueKind::None,
         {u"name"_s, u"phone"_s, u"email"_s, u"message"_s, u"message-file"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "send a message to the maker"),
         QT_TRANSLATE_NOOP("Cli",
                           "Sends a message to the maker: --name NAME [--phone P] [--email E] (--message TEXT | "
                           "--message-file FILE). A phone number or an e-mail address of at least 6 characters is "
                           "needed to answer to; the message is 10 to 3000 characters long. An entry the window "
                           "would refuse is bad usage (exit status 2); a message file that cannot be read fails "
                           "(exit status 1). The detector must be plugged in: the server's address comes from it."),
         commandFeedback},
        {"history", "", 0, 0, ValueKind::None, {u"serial"_s}, true,
         QT_TRANSLATE_NOOP("Cli", "list what was written into detectors, newest first"),
         QT_TRANSLATE_NOOP("Cli",
                           "Lists what was written into detectors, newest first; --serial S shows one detector's "
                           "entries (its 24-digit serial number)."),
         commandHistory},
        {"report", "[FILE]", 0, 1, ValueKind::File, {}, false,
         QT_TRANSLATE_NOOP("Cli", "write a report for the maker's support to FILE or the output"),
         QT_TRANSLATE_NOOP("Cli",
                           "Writes a plain-text report for the maker's support (versions, system, ports, history, "
                           "the end of the last trace) to FILE, or to standard output. It holds no password."),
         commandReport},
        {"help", "[COMMAND]", 0, 1, ValueKind::Command, {}, false,
         QT_TRANSLATE_NOOP("Cli", "show the help, or one command's help"),
         QT_TRANSLATE_NOOP("Cli", "Shows the help, or the help of one command (as COMMAND --help does)."), nullptr},
    };
    return table;
}

// Compares whole names, case included, so "Info" is not found and neither is a shortened "rep".
// Null means there is no such command; otherwise the pointer leads into the static table and must
// not be deleted.
const CommandSpec *findCommand(const QString &name)
{
    for (const CommandSpec &command : commandTable()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

// Takes the name without its dashes; the parser turns a short form such as -y into "yes" before it
// looks here.
const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &option : optionTable()) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// Decides which options a command accepts, for the parser, both help texts and the completion
// alike. The result keeps the order of optionTable, whatever order the command's row lists its
// options in.
QList<const OptionSpec *> optionsOf(const CommandSpec &command)
{
    QList<const OptionSpec *> list;
    for (const OptionSpec &option : optionTable()) {
        const QString name = QLatin1String(option.name);
        // --json is neither global nor listed in a command's options; it has a field of its own in
        // the row. So "report --json" is refused, because the report row has that field false.
        if (option.global || command.options.contains(name) || (name == u"json"_s && command.json))
            list.append(&option);
    }
    return list;
}

namespace {

// Counts the fewest single-character insertions, deletions and replacements that turn a into b.
// Two swapped letters cost 2, as in "prots" for "ports". One row of the usual table is kept and
// overwritten for each character of a.
int editDistance(const QString &a, const QString &b)
{
    // Before any character of a is used, reaching the first j characters of b takes j insertions,
    // so the row starts as 0, 1, 2 and so on. It has one place more than b has characters, for the
    // empty beginning.
    QList<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // The value up and to the left is overwritten as the row is filled, so it is carried along
        // in diagonal.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // At this point row[j] still belongs to the previous round and row[j - 1] already to
            // this one. For "x" against "xy" the row starts as 0 1 2; the matching x makes row[1]
            // 0, then row[2] becomes min(3, 1, 2) = 1, which is the answer: one letter to insert.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

QString optionUsage(const OptionSpec &option)
{
    QString text = u"--"_s + QLatin1String(option.name);
    if (option.valueName)
        text += u' ' + QLatin1String(option.valueName);
    return text;
}

} // namespace

// Gives the name closest to the typed word, or an empty string when none is close enough; the
// callers then leave out the "did you mean" part.
QString nearestName(const QString &typed, const QStringList &names)
{
    QString best;
    int bestDistance = 0;
    for (const QString &name : names) {
        const int distance = editDistance(typed, name);
        // The first name is taken whatever its distance, and a later one only if it is strictly
        // closer, so a tie goes to the earlier row. "update-x" is 2 away from update, update-db
        // and update-fw alike, and update is offered.
        if (best.isEmpty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    // Near enough to be a slip of the fingers, not another word.
    if (best.isEmpty() || bestDistance > std::max<qsizetype>(1, std::min<qsizetype>(3, typed.size() / 3)))
        return {};
    return best;
}

// Works in two stages: the loop sorts the words into options and positional words, then the
// command is looked up and the options and arguments are checked against its row. The first error
// found ends the parsing, with its text in line.error. Nothing is printed or run here.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QStringList positional;
    QList<const OptionSpec *> given;
    bool onlyPositional = false;
    // Word 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // A single "-" is too short to be an option and counts as an argument.
        const QString &word = arguments.at(i);
        // A negative number is an argument (a sound number refused later), not an option.
        const bool looksLikeOption = word.size() > 1 && word.startsWith(u'-')
                                     && !QRegularExpression(u"\\A-[0-9]"_s).match(word).hasMatch();
        if (onlyPositional || !looksLikeOption) {
            positional.append(word);
            continue;
        }
        // After a bare "--" the remaining words are positional even if they begin with a dash,
        // which lets a file called "-x" be named. The "--" itself is dropped.
        if (word == u"--"_s) {
            onlyPositional = true;
            continue;
        }
        QString name;
        // Optional, so that "--port=" (a value that is empty) can be told from "--port" (no value
        // yet, so the next word is taken).
        std::optional<QString> inlineValue;
        if (word.startsWith(u"--"_s)) {
            name = word.mid(2);
            // Only the first equals sign separates, so "--message=a=b" gives the name "message"
            // and the value "a=b".
            const qsizetype equals = name.indexOf(u'=');
            if (equals >= 0) {
                inlineValue = name.mid(equals + 1);
                name.truncate(equals);
            }
        } else {
            // A short option must be the whole word: "-hy" is not read as -h and -y together, and
            // is refused as unknown.
            for (const OptionSpec &option : optionTable()) {
                if (option.shortName && word == u'-' + QChar::fromLatin1(option.shortName))
                    name = QLatin1String(option.name);
            }
            if (name.isEmpty()) {
                line.error = Cli::tr("unknown option '%1'").arg(word);
                return line;
            }
        }
        // Handled ahead of the table because it has no row there, which also keeps it out of the
        // help and of the completion. The shell may follow an equals sign or be the next word, and
        // value() gives an empty string when there is no next word. Whatever comes after is not
        // looked at.
        if (name == u"completion"_s) { // for the build: the completion script
            line.completion = inlineValue.value_or(arguments.value(i + 1));
            if (line.completion.isEmpty())
                line.error = Cli::tr("the option '--completion' needs a shell (bash)");
            return line;
        }
        const OptionSpec *option = findOption(name);
        if (!option) {
            // Only long names are offered, since a mistyped short option has already been refused
            // above.
            QStringList names;
            for (const OptionSpec &known : optionTable())
                names.append(QLatin1String(known.name));
            line.error = Cli::tr("unknown option '--%1'").arg(name);
            const QString near = nearestName(name, names);
            if (!near.isEmpty())
                line.error += Cli::tr("; did you mean '--%1'?").arg(near);
            return line;
        }
        QString value;
        if (option->valueName) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // The next word is taken as it is, even if it begins with a dash, so "--message
                // -x" sends "-x" as the message. Moving i on keeps the loop from reading the value
                // again as a word of its own.
                value = arguments.at(++i);
            } else {
                line.error = Cli::tr("the option '--%1' needs a value (%2)").arg(name, QLatin1String(option->valueName));
                return line;
            }
        } else if (inlineValue) {
            // An empty value counts too, so "--json=" is refused just like "--json=1".
            line.error = Cli::tr("the option '--%1' takes no value").arg(name);
            return line;
        }
        // A flag is stored with an empty value.
        line.values.insert(name, value);
        // Whether an option goes with the command cannot be told yet, because options may come
        // before it, as in "--all load-sounds". The rows are remembered and checked once the
        // command is known.
        given.append(option);
    }
    line.json = line.isSet("json");
    line.help = line.isSet("help");
    line.version = line.isSet("version");

    // With --help or --version no command is needed; the line goes back without an error and with
    // no command set.
    if (positional.isEmpty()) {
        if (!line.help && !line.version)
            line.error = Cli::tr("no command given");
        return line;
    }
    // Taking the name off the front leaves only the command's own arguments, which are what the
    // limits in its row count.
    const QString name = positional.takeFirst();
    line.command = findCommand(name);
    if (!line.command) {
        QStringList names;
        for (const CommandSpec &command : commandTable())
            names.append(QLatin1String(command.name));
        line.error = Cli::tr("unknown command '%1'").arg(name);
        const QString near = nearestName(name, names);
        if (!near.isEmpty())
            line.error += Cli::tr("; did you mean '%1'?").arg(near);
        return line;
    }
    line.arguments = positional;
    // "help load-db" ends up the same as "load-db --help": the help flag set and load-db as the
    // command. A bare "help" leaves the command null, which stands for the general help.
    if (name == u"help"_s) {
        line.help = true;
        line.command = nullptr;
        if (!positional.isEmpty()) {
            line.command = findCommand(positional.first());
            if (!line.command || positional.size() > 1) {
                line.error = Cli::tr("no such command: '%1'").arg(positional.first());
                const QString near = nearestName(positional.first(), [] {
                    QStringList names;
                    for (const CommandSpec &command : commandTable())
                        names.append(QLatin1String(command.name));
                    return names;
                }());
                if (!near.isEmpty() && positional.size() == 1)
                    line.error += Cli::tr("; did you mean '%1'?").arg(near);
            }
        }
        return line;
    }
    // Has to come before the checks below: "load-db --help" names no file and would otherwise be
    // answered with the usage error, since load-db needs one argument.
    if (line.help || line.version)
        return line;
    // Both lists hold pointers into optionTable, so contains compares addresses, not names. The
    // options are checked in the order they were typed, and the first that does not fit is the one
    // reported.
    const QList<const OptionSpec *> allowed = optionsOf(*line.command);
    for (const OptionSpec *option : std::as_const(given)) {
        if (!allowed.contains(option)) {
            line.error = Cli::tr("the option '--%1' does not go with %2").arg(QLatin1String(option->name), name);
            return line;
        }
    }
    const qsizetype count = line.arguments.size();
    // For load-db, with both limits at 1, no file and two files are refused alike. A negative
    // greatest count switches off the second half of the test.
    if (count < line.command->minimumArguments
        || (line.command->maximumArguments >= 0 && count > line.command->maximumArguments)) {
        line.error = Cli::tr("usage: %1").arg(usageLine(*line.command));
        return line;
    }
    return line;
}

// For load-db this gives "corvane-cli [options] load-db FILE". Used for the error on a wrong
// number of arguments and at the head of a command's help.
QString usageLine(const CommandSpec &command)
{
    QString text = u"corvane-cli "_s + Cli::tr("[options]") + u' ' + QLatin1String(command.name);
    if (*command.arguments)
        text += u' ' + QLatin1String(command.arguments);
    return text;
}

// Shared by the general help and the help of each command. The numbers are written out by hand, so
// a changed exit status has to be changed here as well.
QString exitStatusHelp()
{
    return Cli::tr("Exit status:\n"
                   "  0    success (check: both are current, or the server's is older)\n"
                   "  1    the operation failed: no detector, a port that cannot be opened, no answer, another\n"
                   "       device, a file that is missing or cannot be read, a write not confirmed, a server\n"
                   "       that cannot be reached or gave an answer that cannot be used\n"
                   "  2    bad usage: an unknown command or option, an option that does not go with the\n"
                   "       command, a missing or wrong argument (a sound not in the catalogue), a malformed\n"
                   "       server address, a feedback entry the window would refuse\n"
                   "  10   check: the server holds a newer database or firmware\n"
                   "  129, 130, 143  ended by SIGHUP, SIGINT, SIGTERM (a write under way was finished first)\n");
}

// The lists of commands and options come from the tables, so a new row needs no change here; the
// paragraphs on settings, sounds and older versions are plain text and do.
QString generalHelp()
{
    QString text = Cli::tr("Usage: corvane-cli [options] COMMAND [arguments]\n"
                           "       corvane-cli COMMAND --help | corvane-cli help [COMMAND]\n"
                           "Corvane detector updater, terminal front end: the same operations as the window.\n"
                           "Results go to standard output; errors, warnings and progress to standard error.\n");
    text += u'\n' + Cli::tr("Commands:") + u'\n';
    for (const CommandSpec &command : commandTable()) {
        QString name = QLatin1String(command.name);
        if (*command.arguments)
            name += u' ' + QLatin1String(command.arguments);
        // A width of -24 pads the name on the right to 24 characters but cuts nothing off:
        // "load-sounds (--all | N ...)" has 27, so its summary simply starts three columns further
        // right.
        text += u"  %1  %2\n"_s.arg(name, -24).arg(Cli::tr(command.summary));
    }
    text += u'\n' + Cli::tr("Options (the global ones go with every command):") + u'\n';
    for (const OptionSpec &option : optionTable()) {
        QString usage = optionUsage(option);
        if (option.shortName)
            usage = u"-%1, "_s.arg(QChar::fromLatin1(option.shortName)) + usage;
        // Stays empty for a global option; for the others it says, in front of the help text,
        // which commands take the option.
        QString where;
        if (!option.global) {
            QStringList commands;
            for (const CommandSpec &command : commandTable()) {
                // Asks optionsOf and not the row's own list, because only that counts --json. The
                // address can be compared since option is a reference into the same table.
                if (optionsOf(command).contains(&option))
                    commands.append(QLatin1String(command.name));
            }
            // Most commands: say which do not take it.
            QStringList others;
            for (const CommandSpec &command : commandTable()) {
                // help is left out, as it is not a command anyone would expect to take such
                // options. For --json that leaves 13 commands with it and only report without it;
                // 13 is more than 2, so the text reads "every command but report: ". For
                // --allow-older it is 3 against 11, so the three are listed.
                if (!commands.contains(QLatin1String(command.name)) && QLatin1String(command.name) != u"help"_s)
                    others.append(QLatin1String(command.name));
            }
            where = commands.size() > others.size() * 2 ? Cli::tr("every command but %1: ").arg(others.join(u", "_s))
                                                         : commands.join(u", "_s) + u": "_s;
        }
        text += u"  %1  %2%3\n"_s.arg(usage, -24).arg(where, Cli::tr(option.help));
    }
    text += u'\n'
            + Cli::tr("The port and the server may also be set with CORVANE_PORT and CORVANE_SERVER, or in\n"
                      "~/.config/MirevaCorvane/Updater.ini (device/port, server/base).\n"
                      "Sounds: the catalogue is Sounds.ini beside the program, the WAV files are in Sounds\n"
                      "under the working folder, or else beside the catalogue (--catalogue and --sounds-dir\n"
                      "choose others).\n"
                      "update, update-db, update-fw pass over an older version on the server unless "
                      "--allow-older.\n");
    text += u'\n' + exitStatusHelp();
    text += u'\n' + Cli::tr("JSON output and its error codes: see the README, "
                            "/usr/share/doc/corvane-updater/README.md.gz.\n");
    return text;
}

// Lists the options the parser would accept for this command, the global ones included, as both
// ask optionsOf.
QString commandHelp(const CommandSpec &command)
{
    QString text = Cli::tr("Usage: %1").arg(usageLine(command)) + u'\n';
    text += Cli::tr(command.help) + u'\n';
    const QList<const OptionSpec *> options = optionsOf(command);
    text += u'\n' + Cli::tr("Options:") + u'\n';
    for (const OptionSpec *option : options) {
        QString usage = optionUsage(*option);
        if (option->shortName)
            usage = u"-%1, "_s.arg(QChar::fromLatin1(option->shortName)) + usage;
        text += u"  %1  %2\n"_s.arg(usage, -24).arg(Cli::tr(option->help));
    }
    text += u'\n' + exitStatusHelp();
    return text;
}

// Builds a bash script as text: the loops below make its word lists and case branches from the two
// tables, and the template at the end puts them together. The script relies on _init_completion
// and _filedir from the bash-completion package.
QString bashCompletion()
{
    QString commands;
    QString perCommand;
    QString valued;
    for (const OptionSpec &option : optionTable()) {
        // Only long names are needed, because no option with a short form takes a value. Each name
        // has a space in front, which the search in the script depends on.
        if (option.valueName)
            valued += u" --"_s + QLatin1String(option.name);
    }
    for (const CommandSpec &command : commandTable()) {
        commands += u' ' + QLatin1String(command.name);
        QStringList names;
        for (const OptionSpec *option : optionsOf(command))
            names.append(u"--"_s + QLatin1String(option->name));
        // The colon is the shell's command that does nothing. It is needed because the text
        // becomes the body of a function, and bash does not accept an empty one.
        QString arguments = u":"_s;
        switch (command.argumentKind) {
        case ValueKind::File:
            arguments = u"_filedir"_s;
            break;
        case ValueKind::Command:
            // $commands is left for the shell to fill in when Tab is pressed; the function runs
            // inside _corvane_cli and sees its local variable.
            arguments = u"COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))"_s;
            break;
        default:
            break;
        }
        // One branch for each command: it replaces the list of options and redefines arguments(),
        // so that both fit the command already typed.
        perCommand += u"        %1) options=\"%2\"; arguments() { %3; } ;;\n"_s.arg(
            QLatin1String(command.name), names.join(u' '), arguments);
    }
    // Offered while no command has been typed yet. --json is added in the template below, since it
    // is not global although nearly every command takes it.
    QString globals;
    for (const OptionSpec &option : optionTable()) {
        if (option.global)
            globals += u" --"_s + QLatin1String(option.name);
    }
    QString valueCases;
    for (const OptionSpec &option : optionTable()) {
        // A flag has no value to complete, and a branch for it would return early and suppress the
        // suggestions for the next word.
        if (!option.valueName)
            continue;
        QString action;
        switch (option.kind) {
        case ValueKind::Port:
            // Offers the serial devices present at that moment, then _filedir for a path typed by
            // hand.
            action = u"COMPREPLY=($(compgen -W \"$(compgen -G '/dev/ttyACM*'; compgen -G '/dev/ttyUSB*')\" -- "
                     u"\"$cur\")); _filedir"_s;
            break;
        case ValueKind::File:
            action = u"_filedir"_s;
            break;
        case ValueKind::Dir:
            action = u"_filedir -d"_s;
            break;
        default:
            action = u":"_s;
            break;
        }
        // The return ends the completion there: after an option that takes a value, neither
        // commands nor other options are offered. For free text the action is the colon, so
        // nothing is suggested.
        valueCases += u"        --%1) %2; return ;;\n"_s.arg(QLatin1String(option.name), action);
    }
    // The five texts go in with one arg call, so nothing inside them is taken for a place to fill.
    // The list of valued options keeps its leading space and gets one at the end, because the
    // script looks for a name between two spaces; without them a part such as "--sounds" would
    // match "--sounds-dir". When the word before the command is such an option, the loop skips its
    // value as well: in "--port X info" X is passed over and info is found as the command.
    return u"# bash completion for corvane-cli, made by the build from the program's table of commands\n"
           u"# and options (corvane-cli --completion bash).\n"
           u"\n"
           u"_corvane_cli()\n"
           u"{\n"
           u"    local cur prev words cword\n"
           u"    _init_completion || return\n"
           u"\n"
           u"    local commands=\"%1\"\n"
           u"    local valued=\"%2 \"\n"
           u"\n"
           u"    # The value of an option that takes one.\n"
           u"    case $prev in\n"
           u"%3"
           u"    esac\n"
           u"\n"
           u"    # The command is the first word that is neither an option nor its value.\n"
           u"    local i command=\n"
           u"    for ((i = 1; i < cword; i++)); do\n"
           u"        if [[ ${words[i]} == -* ]]; then\n"
           u"            [[ $valued == *\" ${words[i]} \"* ]] && ((i++))\n"
           u"            continue\n"
           u"        fi\n"
           u"        command=${words[i]}\n"
           u"        break\n"
           u"    done\n"
           u"\n"
           u"    local options=\"%4\"\n"
           u"    arguments() { COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")); }\n"
           u"    case $command in\n"
           u"%5"
           u"    esac\n"
           u"\n"
           u"    if [[ $cur == -* ]]; then\n"
           u"        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           u"        return\n"
           u"    fi\n"
           u"    arguments\n"
           u"}\n"
           u"complete -F _corvane_cli corvane-cli\n"_s.arg(commands.trimmed(), valued, valueCases,
                                                           (globals + u" --json"_s).trimmed(), perCommand);
}

} // namespace corvane::cli
