#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "app/WindowCommandLine.h"
#include "common/Language.h"
#include "common/Settings.h"
#include "common/StopSignals.h"
#include "desktop/ApplicationService.h"
#include "desktop/SessionBus.h"

#include <exception>

int main(int argc, char **argv)
{
    // The user's language, from the environment, before any text is made:
    // --help is answered in it.
    corvane::useLanguage(corvane::environmentLanguage());
    // --help and --version are answered before any window or display is
    // needed; so is an argument the window does not take.
    if (const auto answered = corvane::answerInformationRequest(argc, argv))
        return *answered;
    if (const auto refused = corvane::refuseUnknownArguments(argc, argv))
        return *refused;
    const std::optional<QString> trace = corvane::traceArgument(argc, argv);
    if (!trace)
        return 2;
    if (!corvane::displayAvailable())
        return corvane::reportNoDisplay();
    // Under ssh -X or sudo no session bus is named: Qt's own use of one must
    // not start a bus that outlives the window.
    corvane::keepFromStartingASessionBus();
    corvane::leaveDecorationsToSway();
    corvane::StartupOptions options;
    options.activationToken = corvane::startActivationToken();
    corvane::CorvaneApplication app(argc, argv);
    try {
        options.tracePath = corvane::windowTraceFile(*trace);
        const int code = corvane::runUpdater(app, options);
        // Closed for a signal: the windows and the port are gone; the
        // program ends as the signal asked.
        corvane::StopSignals::endAsReceived();
        return code;
    } catch (const std::exception &error) {
        corvane::CorvaneApplication::showErrorReport(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        corvane::CorvaneApplication::showErrorReport(QString());
    }
    return 0;
}
