// ports and info: what is plugged in, and what the detector says it is.

#include "cli/CliText.h"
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
        printJson(ctx, portsJson(ports, !ctx.port.isEmpty()));
        return found ? Success : Failed;
    }
    if (!ctx.port.isEmpty()) {
        print(stdout, Cli::tr("configured port %1 (%2)\n")
                          .arg(ctx.port, ports.isEmpty() ? Cli::tr("absent")
                                                         : Cli::tr("present: %1").arg(stateText(ports.first()))));
        return found ? Success : Failed;
    }
    if (ports.isEmpty())
        print(stdout, Cli::tr("no USB serial ports\n"));
    for (const PortState &port : ports) {
        const bool used = port.state == PortState::State::Detector;
        print(stdout, u"%1 %2  %3  %4\n"_s.arg(used ? u"*"_s : u" "_s, port.record.portPath,
                                                 usbIdOf(port.record.hardwareId), stateText(port)));
    }
    if (!found) {
        warn(Cli::tr("no detector among them"));
        return Failed;
    }
    return Success;
}

int commandInfo(Context &ctx)
{
    if (!connectDetector(ctx))
        return Failed;
    const IdentityDisplay &d = ctx.shown;
    if (ctx.json) {
        const DeviceLink &link = ctx.session().link();
        printJson(ctx, identityJson(link.comPortName(), link.identity(), d));
        return Success;
    }
    print(stdout, Cli::tr("Модель: %1\nСерийный номер: %2\nВерсия платы: %3\nВерсия прошивки: %4\n"
                          "Версия базы данных: %5\nВерсия программы: %6\n")
                      .arg(printable(d.model), printable(d.serialNumber), printable(d.plateVersion),
                           printable(d.firmwareVersion), printable(d.databaseVersion), printable(d.programVersion)));
    return Success;
}

} // namespace corvane::cli
