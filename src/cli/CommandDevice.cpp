// ports and info: what is plugged in, and what the detector says it is.

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "engine/Session.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

int commandPorts(Context &ctx)
{
    const QList<PortRecord> records = ctx.enumerator()->enumerate();
    if (ctx.json) {
        const std::optional<PortRecord> chosen = selectDetectorPort(records);
        const QByteArray json = portsJson(records, chosen, !ctx.port.isEmpty());
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return chosen ? Success : Failed;
    }
    if (!ctx.port.isEmpty()) {
        print(stdout, u"configured port %1 (%2)\n"_s.arg(ctx.port, records.isEmpty() ? u"absent"_s : u"present"_s));
        return records.isEmpty() ? Failed : Success;
    }
    const std::optional<PortRecord> chosen = selectDetectorPort(records);
    if (records.isEmpty())
        print(stdout, u"no USB serial ports\n"_s);
    for (const PortRecord &record : records) {
        const bool used = chosen && *chosen == record;
        print(stdout, u"%1 %2  %3\n"_s.arg(used ? u"*"_s : u" "_s, record.portPath, record.hardwareId));
    }
    if (!chosen) {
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
