/*
 * Gives the commands one shared context: a session opened on first use, the latest identification
 * of the detector and the first error that occurred. A command usually reaches the detector
 * through connectDetector, which opens the session, searches the ports and turns a failed search
 * into a warning and an error code. After a transfer, reportWhatTheDetectorHolds compares the
 * identification counter with its earlier value to learn whether the detector has answered again.
 * Warnings go to stderr, so stdout carries only results.
 */
#include "cli/Command.h"

#include "cli/CliText.h"
#include "cli/TerminalFrontend.h"
#include "common/StopSignals.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "history/WriteHistory.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

// Only the catalogue place is filled in here; the sounds folder stays empty, which soundPlaces()
// takes as "derive it from the catalogue". No session is opened yet, so a command that needs no
// detector does not create one.
Context::Context(TerminalFrontend &frontend, QString port, QString portFrom, QString server)
    : frontend(frontend)
    , port(std::move(port))
    , portFrom(std::move(portFrom))
    , server(std::move(server))
    , sounds{defaultSoundPlaces().catalogue, {}}
{
}

Context::~Context() = default;

SoundPlaces Context::soundPlaces() const
{
    // The derived folder goes into a copy, not into the member. If the catalogue is changed later,
    // the next call follows it instead of returning a folder derived from the old one.
    SoundPlaces places = sounds;
    if (places.soundsDir.isEmpty())
        places.soundsDir = soundsFolderFor(places.catalogue);
    return places;
}

void Context::endSession()
{
    // References taken from the old session must not be used after this. The next session() call
    // builds a new one, while shown, identifications and the recorded error stay in the context.
    m_session.reset();
}

Session &Context::session()
{
    // The port, server, trace and notify values are read only when the session is built. Changing
    // them afterwards has no effect until endSession() is called and session() runs again.
    if (!m_session) {
        SessionOptions options;
        options.port = port;
        options.serverBase = server;
        // Started by the plug, not by a person: the secret store is asked
        // with no prompt.
        options.account.keys.interactive = !notify;
        options.trace = trace;
        options.programName = u"corvane-cli"_s;
        m_session = std::make_unique<Session>(frontend, std::move(options));
        // The counter is kept beside the shown values because a second identification may bring
        // identical texts; only the count proves that the detector answered again. The lambda
        // holds this context's address, so the context must stay in place while the link can emit.
        QObject::connect(&m_session->link(), &DeviceLink::identified,
                         [this](const DeviceIdentity &, const IdentityDisplay &display) {
                             shown = display;
                             ++identifications;
                         });
        // A write that the history could not keep is said at once.
        m_session->history().setFailureNotice([](const QString &why) {
            warn(Cli::tr("the history of writes could not keep this write: %1").arg(why));
        });
        // A signal that came before there was anything to stop.
        if (StopSignals::received())
            m_session->requestStop(DeviceLink::Stop::Signal);
    }
    return *m_session;
}

QString phaseName(const QString &key)
{
    // An unknown key comes back unchanged and untranslated, so the caller still has something to
    // print.
    if (key == u"database"_s)
        return Cli::tr("database");
    if (key == u"firmware"_s)
        return Cli::tr("firmware");
    return key;
}

void print(FILE *stream, const QString &text)
{
    writeTo(stream, text);
}

void warn(const QString &text)
{
    writeTo(stderr, u"corvane-cli: "_s + text + u'\n');
}

int failWith(Context &ctx, const char *code, const QString &message, int exitCode)
{
    // The first failure is kept, since later ones are often its consequences. The exit code is
    // returned in any case and is not stored, so a caller can write "return failWith(...)" even
    // when an earlier error is already recorded.
    if (ctx.errorCode.isEmpty()) {
        ctx.errorCode = QLatin1String(code);
        ctx.errorMessage = message;
    }
    return exitCode;
}

void printJson(Context &ctx, const QByteArray &json)
{
    // The bytes are written as they are, not through writeTo(), which would convert text to the
    // locale's encoding. JSON has to stay UTF-8 in every locale.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
    ctx.resultPrinted = true;
}

QString printable(QString text)
{
    // False drops the layout exception, so line breaks and tabs are treated like other control
    // characters: the value is meant to sit inside a line.
    return terminalSafe(std::move(text), false);
}

void explainOpenFailure(const DeviceLink &link)
{
    // A cancelled operation has nothing to explain; nor one whose port opened.
    if (link.cancelled() || link.openError().isEmpty())
        return;
    warn(Cli::tr("cannot open %1: %2").arg(link.comPortName(), link.openError()));
    if (link.openDenied())
        warn(Cli::tr("to get access, unplug the detector and plug it back in: the package's udev "
                     "rule /lib/udev/rules.d/60-corvane-detector.rules gives its port to the user at the seat "
                     "(if that file is missing, reinstall the corvane-updater package); or add yourself to the "
                     "dialout group (sudo usermod -aG dialout $USER, then log in again)"));
}

// Returns true only with a detector found. Every false result except a cancelled one has recorded
// an error code, so the caller need not add its own.
bool connectDetector(Context &ctx)
{
    DeviceLink &link = ctx.session().link();
    QList<PortState> ports;
    // Started when a device is plugged in, the detector may still be
    // starting up: it is given the seconds the window gives it.
    if (link.FindStartingDetector(&ports)) {
        ctx.frontend.setStatus(Cli::tr("Устройство подключено"));
        return true;
    }
    // Checked before the open error and the port list, so that a stopped search is not reported as
    // a missing or silent detector.
    if (link.cancelled())
        return false;
    if (!link.openError().isEmpty()) {
        explainOpenFailure(link);
        failWith(ctx, error::portUnavailable, Cli::tr("cannot open %1: %2").arg(link.comPortName(), link.openError()));
        return false;
    }
    // Only ports that were asked are sorted here: silent ones and those with a foreign answer.
    // Ports in other states enter neither list.
    QStringList silent;
    QStringList others;
    for (const PortState &port : ports) {
        if (port.state == PortState::State::NoAnswer)
            silent.append(port.record.portPath);
        else if (port.state == PortState::State::NotDetector)
            others.append(port.record.portPath);
    }
    // Both this block and the next may warn, but failWith() keeps the first code. With one foreign
    // device and one silent port the user reads two warnings and the recorded error is
    // anotherDevice.
    if (!others.isEmpty()) {
        const QString text = others.size() == 1
                                 ? Cli::tr("%1 is another device: its answer is not a detector's (it was sent the "
                                           "identification request and nothing else)")
                                       .arg(others.first())
                                 : Cli::tr("%1 are each another device: their answers are not a detector's (each "
                                           "was sent the identification request and nothing else)")
                                       .arg(others.join(u", "_s));
        warn(text);
        failWith(ctx, error::anotherDevice, text);
    }
    if (silent.size() == 1) {
        const QString text = Cli::tr("the detector on %1 did not answer").arg(silent.first());
        warn(text);
        failWith(ctx, error::noAnswer, text);
    } else if (!silent.isEmpty()) {
        const QString text = Cli::tr("none of the ports %1 answered as the detector").arg(silent.join(u", "_s));
        warn(text);
        failWith(ctx, error::noAnswer, text);
    } else if (others.isEmpty()) {
        // Reached only when both lists are empty. The status is skipped if it was the last thing
        // reported, so the user does not read it twice.
        const QString status = Cli::tr("Устройство не подключено");
        if (ctx.frontend.lastReport() != status)
            ctx.frontend.setStatus(status);
        QString text;
        if (!ctx.port.isEmpty())
            text = Cli::tr("the port %1 (%2) does not exist").arg(ctx.port, ctx.portFrom);
        else
            text = Cli::tr("no detector (USB ID 0483:5740) found; see `corvane-cli ports`");
        warn(text);
        failWith(ctx, error::noDetector, status + u": "_s + text);
    }
    return false;
}

// The caller must read ctx.identifications before the transfer starts and pass that value here.
// Read afterwards, it would already include the new answer and the detector would seem silent.
void reportWhatTheDetectorHolds(Context &ctx, int identificationsBefore)
{
    DeviceLink &link = ctx.session().link();
    // An equal count means ctx.shown still describes the detector before the transfer, so its
    // versions must not be printed as the result.
    if (ctx.identifications == identificationsBefore) {
        warn(Cli::tr("the detector on %1 did not answer after the transfer; what it holds now "
                     "is not known").arg(link.comPortName()));
        return;
    }
    // The warning above is given in JSON mode too, because it goes to stderr; the plain text below
    // would spoil the JSON on stdout.
    if (ctx.json)
        return;
    const IdentityDisplay &d = ctx.shown;
    print(stdout, Cli::tr("Версия прошивки: %1\nВерсия базы данных: %2\n").arg(printable(d.firmwareVersion),
                                                                             printable(d.databaseVersion)));
}

} // namespace corvane::cli
