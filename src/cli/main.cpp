#include "ProgramVersionConfig.h"
#include "cli/CliText.h"
#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/StopSignals.h"
#include "desktop/SessionBus.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "trace/Trace.h"

#include <QRegularExpression>
#include <QUrl>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::cli;

namespace {

// A signal asks the command to stop: at once before the first byte goes to
// the detector (nothing is written), after the closing packet when it comes
// during a write. Either way the program then ends as the signal asked.
void stopRequested(Context &ctx, int signalNumber)
{
    if (ctx.stopSignal == 0)
        ctx.stopSignal = signalNumber;
    if (!ctx.hasSession() || ctx.session().requestStop(DeviceLink::Stop::Signal))
        return;
    QString text;
    if (signalNumber == SIGINT)
        text = Cli::tr("corvane-cli: interrupted; the transfer goes on to its end, so that the detector is not left "
                       "with half an image (interrupt again to cut it off at once)");
    else if (signalNumber == SIGHUP)
        text = Cli::tr("corvane-cli: hang-up; the transfer goes on to its end, so that the detector is not left "
                       "with half an image");
    else
        text = Cli::tr("corvane-cli: terminated; the transfer goes on to its end, so that the detector is not left "
                       "with half an image");
    ctx.frontend.notice(text);
    // The write goes on: the operation is not cancelled, whatever the engine
    // calls it when it ends; the last word says what became of the write.
    ctx.frontend.passOver({Session::cancelledStatusText()});
}

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return u"SIGINT"_s;
    case SIGHUP:
        return u"SIGHUP"_s;
    default:
        return u"SIGTERM"_s;
    }
}

// The last word of a command a signal stopped: what became of a write that
// was finished on purpose, then that the command was interrupted; or, where
// nothing was being written, that the operation was cancelled.
void sayHowItStopped(Context &ctx)
{
    const bool signalled = ctx.stopSignal != 0 || StopSignals::received();
    const bool cancelled = ctx.hasSession() && ctx.session().link().cancelled();
    if (!signalled && !cancelled)
        return;
    if (ctx.written != Context::Written::None) {
        const QString what = ctx.written == Context::Written::Confirmed
                                 ? Cli::tr("written and confirmed by the detector")
                                 : Cli::tr("written to its end, but not confirmed by the detector");
        ctx.frontend.notice(Cli::tr("corvane-cli: %1; then the command was interrupted (%2)")
                                .arg(what, signalName(ctx.stopSignal)));
        return;
    }
    if (cancelled && ctx.frontend.lastReport() != Session::cancelledStatusText())
        ctx.frontend.setStatus(Session::cancelledStatusText());
}

// Bad usage: the reason on standard error (and, with --json, as an error
// object on standard output), nothing done, exit status 2.
int usageError(const QString &text, const CommandSpec *command, bool json)
{
    print(stderr, u"corvane-cli: "_s + text + u'\n');
    print(stderr, (command ? Cli::tr("Try 'corvane-cli %1 --help'.").arg(QLatin1String(command->name))
                           : Cli::tr("Try 'corvane-cli --help'."))
                      + u'\n');
    if (json)
        print(stdout, QString::fromUtf8(errorJson(QLatin1String(error::usage), text)));
    return BadUsage;
}

// Where the server's address came from, for a message about it.
QString serverSource(const QString &option)
{
    if (!option.isEmpty())
        return u"--server"_s;
    if (!qEnvironmentVariable("CORVANE_SERVER").isEmpty())
        return u"CORVANE_SERVER"_s;
    return Cli::tr("the setting server/base");
}

// What is wrong with a server's address; empty when it is a usable one.
QString serverAddressProblem(const QString &address)
{
    const QRegularExpressionMatch parts =
        QRegularExpression(u"\\A([A-Za-z][A-Za-z0-9+.\\-]*)://([^/?#]*)"_s).match(address);
    if (!parts.hasMatch())
        return Cli::tr("it has no scheme (http:// or https://)");
    const QString scheme = parts.captured(1).toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return Cli::tr("its scheme is %1, not http or https").arg(parts.captured(1));
    QString hostAndPort = parts.captured(2).section(u'@', -1);
    QString port;
    bool hasPort = false;
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        if (close > 0 && close + 1 < hostAndPort.size() && hostAndPort.at(close + 1) == u':') {
            port = hostAndPort.mid(close + 2);
            hasPort = true;
        }
        hostAndPort = hostAndPort.left(close + 1);
    } else if (const qsizetype colon = hostAndPort.lastIndexOf(u':'); colon >= 0) {
        port = hostAndPort.mid(colon + 1);
        hasPort = true;
        hostAndPort.truncate(colon);
    }
    if (hostAndPort.isEmpty() || hostAndPort == u"[]"_s)
        return Cli::tr("it names no host");
    if (hasPort) {
        bool number = false;
        const qlonglong value = port.toLongLong(&number);
        if (!number || value < 1 || value > 65535)
            return Cli::tr("its port is out of range (1 to 65535)");
    }
    if (!QUrl(address, QUrl::StrictMode).isValid())
        return Cli::tr("it is not a valid address");
    return {};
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

    const CommandLine line = parseCommandLine(QCoreApplication::arguments());
    if (!line.completion.isEmpty() && line.error.isEmpty()) {
        if (line.completion != u"bash"_s)
            return usageError(Cli::tr("completion for bash only"), nullptr, false);
        print(stdout, bashCompletion());
        return Success;
    }
    if (!line.error.isEmpty())
        return usageError(line.error, line.command, line.json);
    if (line.help) {
        print(stdout, line.command ? commandHelp(*line.command) : generalHelp());
        return Success;
    }
    if (line.version) {
        print(stdout, u"corvane-cli "_s + QStringLiteral(CORVANE_VERSION_STRING) + u'\n');
        return Success;
    }
    if (!line.command)
        return usageError(Cli::tr("no command given"), nullptr, line.json);
    const CommandSpec &command = *line.command;
    const QString name = QLatin1String(command.name);
    if (line.json && line.isSet("notify"))
        return usageError(Cli::tr("--notify goes without --json"), &command, true);

    // The server's address is checked before anything is done: a typing
    // error must not become a connection failure after the detector was asked.
    const QString server = serverBase(line.value("server"));
    const QString serverProblem = serverAddressProblem(server);
    if (!serverProblem.isEmpty()) {
        return usageError(Cli::tr("the server address '%1' (%2) is malformed: %3")
                              .arg(server, serverSource(line.value("server")), serverProblem),
                          &command, line.json);
    }
    const bool notify = line.isSet("notify");
    const QString settingsProblem = programSettingsProblem();
    if (!settingsProblem.isEmpty() && !notify)
        print(stderr, Cli::tr("corvane-cli: %1; its settings are ignored\n").arg(settingsProblem));
    // The trace begins before anything is asked; a trace asked for and
    // not written would lose what it was asked for.
    std::shared_ptr<Trace> trace;
    if (line.isSet("trace")) {
        QString why;
        trace = Trace::start(line.value("trace"), u"corvane-cli"_s, why);
        if (!trace) {
            print(stderr, Cli::tr("corvane-cli: cannot write the trace: %1\n").arg(why));
            if (line.json)
                print(stdout, QString::fromUtf8(errorJson(QLatin1String(error::file),
                                                          Cli::tr("cannot write the trace: %1").arg(why))));
            return Failed;
        }
        trace->setFailureNotice([](const QString &why) {
            print(stderr, Cli::tr("corvane-cli: the trace stops here: %1\n").arg(why));
        });
    }
    TerminalFrontend frontend(line.isSet("yes"));
    Context ctx(frontend, configuredPort(line.value("port")), configuredPortSource(line.value("port")), server);
    ctx.args = QStringList{name} + line.arguments;
    ctx.allSounds = line.isSet("all");
    if (line.isSet("catalogue"))
        ctx.sounds.catalogue = line.value("catalogue");
    if (line.isSet("sounds-dir"))
        ctx.sounds.soundsDir = line.value("sounds-dir");
    if (line.isSet("name"))
        ctx.feedback.name = line.value("name");
    ctx.feedback.phone = line.value("phone");
    ctx.feedback.email = line.value("email");
    if (line.isSet("message"))
        ctx.feedback.message = line.value("message");
    if (line.isSet("message-file"))
        ctx.feedback.messageFile = line.value("message-file");
    ctx.json = line.json;
    ctx.serialFilter = line.value("serial");
    ctx.trace = trace;
    ctx.notify = notify;
    ctx.allowOlder = line.isSet("allow-older");
    frontend.setQuiet(notify);
    const StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested,
                     [&ctx](int signalNumber) { stopRequested(ctx, signalNumber); });
    int code = command.run(ctx);
    // Whatever was stopped (the search, a check, an operation), the last
    // word says so, after what became of a write that was finished.
    sayHowItStopped(ctx);
    if (ctx.json && !ctx.resultPrinted && code != Success && code != UpdateAvailable) {
        const bool stopped = ctx.stopSignal != 0 || StopSignals::received()
                             || (ctx.hasSession() && ctx.session().link().cancelled());
        QString errorCode = ctx.errorCode;
        if (stopped && ctx.written == Context::Written::None)
            errorCode = QLatin1String(error::interrupted);
        if (errorCode.isEmpty())
            errorCode = QLatin1String(code == BadUsage ? error::usage : error::failed);
        QString message = ctx.errorMessage;
        if (message.isEmpty())
            message = frontend.lastError().isEmpty() ? frontend.lastReport() : frontend.lastError();
        print(stdout, QString::fromUtf8(errorJson(errorCode, message)));
    }
    // A signal that came meanwhile ends the program now, with the port
    // given back (with its terminal settings) and the outcome shown.
    ctx.endSession();
    frontend.finish();
    StopSignals::endAsReceived();
    return code;
}
