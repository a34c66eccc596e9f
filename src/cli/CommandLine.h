#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane::cli {

class Context;

// What the value of an option or an argument is, for the completion.
enum class ValueKind {
    None,    // a switch
    Port,    // a serial port (the USB ones first, any path)
    File,
    Dir,
    Text,
    Command, // the name of a command (help)
    Sound,   // a sound's number
};

// One option of the program. A global one goes with every command; the
// others only with the commands that name them.
struct OptionSpec
{
    const char *name;      // without the dashes
    char shortName;        // 0: none
    const char *valueName; // nullptr: a switch
    ValueKind kind;
    const char *help;      // marked for translation (context Cli)
    bool global;
};

// One command: its name, its arguments, the options it takes, and its help.
struct CommandSpec
{
    const char *name;
    const char *arguments; // as the usage line shows them; "" for none
    int minimumArguments;
    int maximumArguments; // -1: any number
    ValueKind argumentKind;
    QStringList options; // its own options (the global ones go with every command)
    bool json;           // --json: its result as one JSON object
    const char *summary; // one line for the list of commands
    const char *help;    // the paragraph of `help COMMAND`
    int (*run)(Context &);
};

// The one table the parser, the help and the completion are made from.
const QList<OptionSpec> &optionTable();
const QList<CommandSpec> &commandTable();
const CommandSpec *findCommand(const QString &name);
const OptionSpec *findOption(const QString &name);
// Every option the command takes, the global ones first, in the table's order.
QList<const OptionSpec *> optionsOf(const CommandSpec &command);

// The command line, parsed and checked against the table.
struct CommandLine
{
    const CommandSpec *command = nullptr;
    QStringList arguments; // after the command's name
    QHash<QString, QString> values; // option name → value ("" for a switch)
    bool help = false;      // --help (with a command: its help), or `help [COMMAND]`
    bool version = false;
    QString completion;     // --completion SHELL (the build's, not shown in the help)
    QString error;          // bad usage: what is wrong, in a sentence
    bool json = false;      // --json was given (also where it is refused)

    bool isSet(const char *name) const { return values.contains(QLatin1String(name)); }
    QString value(const char *name) const { return values.value(QLatin1String(name)); }
};

CommandLine parseCommandLine(const QStringList &arguments);

// "did you mean 'update'?" for the nearest of the names, when one is near;
// empty otherwise.
QString nearestName(const QString &typed, const QStringList &names);

QString generalHelp();
QString commandHelp(const CommandSpec &command);
// The usage line of a command: "corvane-cli [options] load-db FILE".
QString usageLine(const CommandSpec &command);
// The exit codes and their meaning, for the help.
QString exitStatusHelp();
// The bash completion script, made from the table.
QString bashCompletion();

} // namespace corvane::cli
