// ports and info: what is plugged in, and what the detector says it is.

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "engine/Session.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// What became of a port, for a person.
QString stateText(const PortState &port)
{
    switch (port.state) {
    case PortState::State::Detector:
        return u"detector: %1, serial number %2"_s.arg(printable(port.display.model),
                                                        printable(port.display.serialNumber));
    case PortState::State::NoAnswer:
        if (port.askAgainInMs >= 0)
            return u"did not answer; asked again in %1 s (it may be starting up)"_s.arg(port.askAgainSeconds());
        return u"did not answer"_s;
    case PortState::State::NotDetector:
        return u"another device (its answer is not a detector's)"_s;
    case PortState::State::DetectorFirst:
        return u"not asked: the detector was found before it"_s;
    case PortState::State::InUse:
        return u"not asked: held by another program"_s;
    case PortState::State::CannotOpen:
        return u"not asked: cannot be opened (%1)"_s.arg(port.openError);
    case PortState::State::Stopped:
        return u"not asked: stopped"_s;
    case PortState::State::OtherDevice:
        break;
    }
    return u"another device"_s;
}

} // namespace

int commandPorts(Context &ctx)
{
    // Each candidate is asked who it is (the "info" request only), in
    // order, until one answers as the detector.
    QList<PortState> ports;
    const bool found = ctx.session().link().FindDetector(&ports, false);
    if (ctx.json) {
        const QByteArray json = portsJson(ports, !ctx.port.isEmpty());
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return found ? Success : Failed;
    }
    if (!ctx.port.isEmpty()) {
        print(stdout, u"configured port %1 (%2)\n"_s.arg(
                          ctx.port, ports.isEmpty() ? u"absent"_s : u"present: "_s + stateText(ports.first())));
        return found ? Success : Failed;
    }
    if (ports.isEmpty())
        print(stdout, u"no USB serial ports\n"_s);
    for (const PortState &port : ports) {
        const bool used = port.state == PortState::State::Detector;
        print(stdout, u"%1 %2  %3  %4\n"_s.arg(used ? u"*"_s : u" "_s, port.record.portPath, port.record.hardwareId,
                                                 stateText(port)));
    }
    if (!found) {
        print(stderr, u"corvane-cli: no detector among them\n"_s);
        return Failed;
    }
    return Success;
}

int commandInfo(Context &ctx)
{
    const bool connected = connectDetector(ctx);
    if (ctx.json) {
        const DeviceLink &link = ctx.session().link();
        const QByteArray json = connected ? identityJson(link.comPortName(), link.identity(), ctx.shown)
                                          : failureJson(ctx.frontend.lastReport());
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    }
    if (!connected)
        return Failed;
    if (!ctx.json) {
        const IdentityDisplay &d = ctx.shown;
        print(stdout, u"Модель: %1\nСерийный номер: %2\nВерсия платы: %3\nВерсия прошивки: %4\n"
                      u"Версия базы данных: %5\nВерсия программы: %6\n"_s
                          .arg(printable(d.model), printable(d.serialNumber), printable(d.plateVersion),
                               printable(d.firmwareVersion), printable(d.databaseVersion),
                               printable(d.programVersion)));
    }
    return Success;
}

} // namespace corvane::cli
