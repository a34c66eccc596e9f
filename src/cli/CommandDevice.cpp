// ports and info: what is plugged in, and what the detector says it is.

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "engine/Session.h"
#include "history/HistoryText.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// What became of a port, for a person. The model name and serial number
// come from the detector: shown as text that cannot steer a terminal.
QString stateText(const PortState &port)
{
    return printable(portStateText(port));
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
