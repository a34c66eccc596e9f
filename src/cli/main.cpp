#include "ProgramVersionConfig.h"
#include "cli/Command.h"
#include "cli/TerminalFrontend.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/StopSignals.h"
#include "desktop/SessionBus.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "trace/Trace.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::cli;

namespace {

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    text += u"\nCommands:\n"_s;
    for (const Command &command : commands())
        text += u"  %1  %2\n"_s.arg(command.usage, -28).arg(command.summary);
    text += u"\nThe port and the server may also be set with CORVANE_PORT and CORVANE_SERVER, or in\n"
            u"~/.config/MirevaCorvane/Updater.ini (device/port, server/base).\n"
            u"\nSounds: the catalogue is Sounds.ini beside the program, the WAV files are in Sounds\n"
            u"under the working folder (--catalogue and --sounds-dir choose others).\n"
            u"\nExit status: 0 on success, 1 when the operation failed, 2 on bad usage;\n"
            u"check: 0 when both are current (or the server's is older), 10 when the server has a newer one,\n"
            u"1 when it cannot tell and nothing newer was found.\n"
            u"update, update-db, update-fw pass over an older version on the server unless --allow-older.\n"_s;
    return text;
}

// A signal asks the command to stop: at once before the first byte goes to
// the detector (nothing is written), after the closing packet when it comes
// during a write. Either way the program then ends as the signal asked.
void stopRequested(Context &ctx, int signalNumber)
{
    if (!ctx.hasSession() || ctx.session().requestStop(DeviceLink::Stop::Signal))
        return;
    QString what = u"terminated"_s;
    if (signalNumber == SIGINT)
        what = u"interrupted"_s;
    else if (signalNumber == SIGHUP)
        what = u"hang-up"_s;
    QString text = u"corvane-cli: %1; the transfer goes on to its end, so that the detector is not left with "
                   u"half an image"_s.arg(what);
    if (signalNumber == SIGINT)
        text += u" (interrupt again to cut it off at once)"_s;
    ctx.frontend.notice(text);
}

} // namespace

int main(int argc, char **argv)
{
    // A closed output (corvane-cli … | head) must not end a transfer halfway:
    // a failed write to our own output is not fatal.
    std::signal(SIGPIPE, SIG_IGN);
    // No session bus named (ssh, sudo, a unit without one): none is started.
    keepFromStartingASessionBus();
    QCoreApplication app(argc, argv);
    // The user's language, from the environment, before any text is made.
    installLanguage();
    QCoreApplication::setApplicationName(u"corvane-cli"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Corvane detector updater, terminal front end: the same operations as the window."_s);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption versionOption({u"V"_s, u"version"_s}, u"Show the program's version."_s);
    const QCommandLineOption yesOption({u"y"_s, u"yes"_s}, u"Answer Yes to the confirmation question."_s);
    const QCommandLineOption portOption(u"port"_s, u"Use the detector on this serial port (no USB search)."_s,
                                        u"PATH"_s);
    const QCommandLineOption serverOption(u"server"_s, u"The update server's base address."_s, u"URL"_s);
    const QCommandLineOption catalogueOption(u"catalogue"_s, u"The sound catalogue (default: Sounds.ini beside the program)."_s,
                                             u"FILE"_s);
    const QCommandLineOption soundsDirOption(u"sounds-dir"_s,
                                             u"The folder of the WAV files (default: Sounds in the working folder)."_s,
                                             u"DIR"_s);
    const QCommandLineOption allOption(u"all"_s, u"load-sounds: every sound of the catalogue."_s);
    const QCommandLineOption nameOption(u"name"_s, u"feedback: your name."_s, u"NAME"_s);
    const QCommandLineOption phoneOption(u"phone"_s, u"feedback: a phone number to answer on (digits)."_s,
                                         u"PHONE"_s);
    const QCommandLineOption emailOption(u"email"_s, u"feedback: an e-mail address to answer to."_s, u"EMAIL"_s);
    const QCommandLineOption messageOption(u"message"_s, u"feedback: the message."_s, u"TEXT"_s);
    const QCommandLineOption messageFileOption(u"message-file"_s, u"feedback: read the message from FILE (UTF-8)."_s,
                                               u"FILE"_s);
    const QCommandLineOption jsonOption(u"json"_s, u"ports, info, check and history: print one JSON object (history: an array) instead of text."_s);
    const QCommandLineOption notifyOption(u"notify"_s,
                                          u"check: quiet; a desktop notification when an update is there."_s);
    const QCommandLineOption allowOlderOption(
        u"allow-older"_s, u"update, update-db, update-fw: write the server's version also when it is older than "
                          u"the detector's (a maker may roll a bad image back), or when the detector's own "
                          u"version cannot be read to compare it."_s);
    const QCommandLineOption traceOption(
        u"trace"_s, u"Write every exchange with the detector and the server into FILE (JSON lines; no password)."_s,
        u"FILE"_s);
    const QCommandLineOption serialOption(u"serial"_s, u"history: only the entries of the detector with this serial number."_s,
                                          u"S"_s);
    parser.addOptions({helpOption, versionOption, yesOption, portOption, serverOption, catalogueOption,
                       soundsDirOption, allOption, nameOption, phoneOption, emailOption, messageOption,
                       messageFileOption, jsonOption, notifyOption, allowOlderOption, traceOption, serialOption});
    parser.addPositionalArgument(u"command"_s, u"What to do (see Commands)."_s, u"<command> [arguments]"_s);

    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, u"corvane-cli: "_s + parser.errorText() + u"\nTry 'corvane-cli --help'.\n"_s);
        return BadUsage;
    }
    if (parser.isSet(helpOption)) {
        print(stdout, helpText(parser));
        return Success;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, u"corvane-cli "_s + QStringLiteral(CORVANE_VERSION_STRING) + u'\n');
        return Success;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        print(stderr, u"corvane-cli: no command given\nTry 'corvane-cli --help'.\n"_s);
        return BadUsage;
    }
    if (args.first() == u"help"_s) {
        print(stdout, helpText(parser));
        return Success;
    }
    for (const Command &command : commands()) {
        if (command.name != args.first())
            continue;
        if (command.arguments >= 0 && args.size() != command.arguments + 1) {
            print(stderr, u"corvane-cli: usage: corvane-cli [options] %1\n"_s.arg(command.usage));
            return BadUsage;
        }
        const bool json = parser.isSet(jsonOption);
        if (json && !QStringList{u"info"_s, u"ports"_s, u"check"_s, u"history"_s}.contains(command.name)) {
            print(stderr, u"corvane-cli: --json goes with info, ports, check and history only\n"_s);
            return BadUsage;
        }
        if (parser.isSet(serialOption) && command.name != u"history"_s) {
            print(stderr, u"corvane-cli: --serial goes with history only\n"_s);
            return BadUsage;
        }
        const bool notify = parser.isSet(notifyOption);
        if (notify && (command.name != u"check"_s || json)) {
            print(stderr, u"corvane-cli: --notify goes with check only, without --json\n"_s);
            return BadUsage;
        }
        const bool allowOlder = parser.isSet(allowOlderOption);
        if (allowOlder && !QStringList{u"update"_s, u"update-db"_s, u"update-fw"_s}.contains(command.name)) {
            print(stderr, u"corvane-cli: --allow-older goes with update, update-db and update-fw only\n"_s);
            return BadUsage;
        }
        const QString settingsProblem = programSettingsProblem();
        if (!settingsProblem.isEmpty() && !notify)
            print(stderr, u"corvane-cli: %1; its settings are ignored\n"_s.arg(settingsProblem));
        // The trace begins before anything is asked; a trace asked for and
        // not written would lose what it was asked for.
        std::shared_ptr<Trace> trace;
        if (parser.isSet(traceOption)) {
            QString why;
            trace = Trace::start(parser.value(traceOption), u"corvane-cli"_s, why);
            if (!trace) {
                print(stderr, u"corvane-cli: cannot write the trace: %1\n"_s.arg(why));
                return Failed;
            }
            trace->setFailureNotice([](const QString &why) {
                print(stderr, u"corvane-cli: the trace stops here: %1\n"_s.arg(why));
            });
        }
        TerminalFrontend frontend(parser.isSet(yesOption));
        Context ctx(frontend, configuredPort(parser.value(portOption)), configuredPortSource(parser.value(portOption)),
                    serverBase(parser.value(serverOption)));
        ctx.args = args;
        ctx.allSounds = parser.isSet(allOption);
        if (parser.isSet(catalogueOption))
            ctx.sounds.catalogue = parser.value(catalogueOption);
        if (parser.isSet(soundsDirOption))
            ctx.sounds.soundsDir = parser.value(soundsDirOption);
        if (parser.isSet(nameOption))
            ctx.feedback.name = parser.value(nameOption);
        ctx.feedback.phone = parser.value(phoneOption);
        ctx.feedback.email = parser.value(emailOption);
        if (parser.isSet(messageOption))
            ctx.feedback.message = parser.value(messageOption);
        if (parser.isSet(messageFileOption))
            ctx.feedback.messageFile = parser.value(messageFileOption);
        ctx.json = json;
        ctx.serialFilter = parser.value(serialOption);
        ctx.trace = trace;
        // The command's answer takes standard output: its statuses go aside.
        if (json || command.name == u"report"_s)
            frontend.setStatusStream(stderr);
        ctx.notify = notify;
        ctx.allowOlder = allowOlder;
        frontend.setQuiet(notify);
        const StopSignals stopSignals;
        QObject::connect(&stopSignals, &StopSignals::stopRequested,
                         [&ctx](int signalNumber) { stopRequested(ctx, signalNumber); });
        const int code = command.run(ctx);
        // Whatever was stopped (the search, a check, an operation), the
        // last word is that it was.
        if (ctx.hasSession() && ctx.session().link().cancelled()
            && frontend.lastReport() != Session::cancelledStatusText())
            frontend.setStatus(Session::cancelledStatusText());
        // A signal that came meanwhile ends the program now, with the port
        // given back (with its terminal settings) and the outcome shown.
        ctx.endSession();
        frontend.finish();
        StopSignals::endAsReceived();
        return code;
    }
    print(stderr, u"corvane-cli: unknown command '%1'\nTry 'corvane-cli --help'.\n"_s.arg(args.first()));
    return BadUsage;
}
