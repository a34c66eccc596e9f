#include "cli/Command.h"

#include "cli/TerminalFrontend.h"
#include "common/StopSignals.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "history/WriteHistory.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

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
    SoundPlaces places = sounds;
    if (places.soundsDir.isEmpty())
        places.soundsDir = soundsFolderFor(places.catalogue);
    return places;
}

void Context::endSession()
{
    m_session.reset();
}

Session &Context::session()
{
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
        QObject::connect(&m_session->link(), &DeviceLink::identified,
                         [this](const DeviceIdentity &, const IdentityDisplay &display) {
                             shown = display;
                             ++identifications;
                         });
        // A write that the history could not keep is said at once.
        m_session->history().setFailureNotice([](const QString &why) {
            print(stderr, u"corvane-cli: the history of writes could not keep this write: %1\n"_s.arg(why));
        });
        // A signal that came before there was anything to stop.
        if (StopSignals::received())
            m_session->requestStop(DeviceLink::Stop::Signal);
    }
    return *m_session;
}

void print(FILE *stream, const QString &text)
{
    writeTo(stream, text);
}

QString printable(QString text)
{
    return terminalSafe(std::move(text), false);
}

void explainOpenFailure(const DeviceLink &link)
{
    // A cancelled operation has nothing to explain; nor one whose port opened.
    if (link.cancelled() || link.openError().isEmpty())
        return;
    print(stderr, u"corvane-cli: cannot open %1: %2\n"_s.arg(link.comPortName(), link.openError()));
    if (link.openDenied())
        print(stderr, u"corvane-cli: to get access, unplug the detector and plug it back in: the package's udev "
                      u"rule /lib/udev/rules.d/60-corvane-detector.rules gives its port to the user at the seat "
                      u"(if that file is missing, reinstall the corvane-updater package); or add yourself to the "
                      u"dialout group (sudo usermod -aG dialout $USER, then log in again)\n"_s);
}

bool connectDetector(Context &ctx)
{
    DeviceLink &link = ctx.session().link();
    QList<PortState> ports;
    // Started when a device is plugged in, the detector may still be
    // starting up: it is given the seconds the window gives it.
    if (link.FindStartingDetector(&ports)) {
        ctx.frontend.setStatus(u"Устройство подключено"_s);
        return true;
    }
    if (link.cancelled())
        return false;
    if (!link.openError().isEmpty()) {
        explainOpenFailure(link);
        return false;
    }
    QStringList silent;
    QStringList others;
    for (const PortState &port : ports) {
        if (port.state == PortState::State::NoAnswer)
            silent.append(port.record.portPath);
        else if (port.state == PortState::State::NotDetector)
            others.append(port.record.portPath);
    }
    if (!others.isEmpty()) {
        print(stderr, u"corvane-cli: %1 %2 another device: its answer is not a detector's (it was sent the "
                      u"identification request and nothing else)\n"_s.arg(others.join(u", "_s),
                                                                        others.size() == 1 ? u"is"_s : u"are each"_s));
    }
    if (silent.size() == 1) {
        print(stderr, u"corvane-cli: the detector on %1 did not answer\n"_s.arg(silent.first()));
    } else if (!silent.isEmpty()) {
        print(stderr, u"corvane-cli: none of the ports %1 answered as the detector\n"_s.arg(silent.join(u", "_s)));
    } else if (others.isEmpty()) {
        ctx.frontend.setStatus(u"Устройство не подключено"_s);
        if (!ctx.port.isEmpty())
            print(stderr, u"corvane-cli: the port %1 (%2) does not exist\n"_s.arg(ctx.port, ctx.portFrom));
    }
    return false;
}

void reportWhatTheDetectorHolds(Context &ctx, int identificationsBefore)
{
    DeviceLink &link = ctx.session().link();
    if (ctx.identifications == identificationsBefore) {
        print(stderr, u"corvane-cli: the detector on %1 did not answer after the transfer; what it holds now "
                      u"is not known\n"_s.arg(link.comPortName()));
        return;
    }
    const IdentityDisplay &d = ctx.shown;
    print(stdout, u"Версия прошивки: %1\nВерсия базы данных: %2\n"_s.arg(printable(d.firmwareVersion),
                                                                          printable(d.databaseVersion)));
}

} // namespace corvane::cli
