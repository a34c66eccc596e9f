// corvane-detector-sim: plays a Corvane detector on a pseudo-terminal for
// tests, benchmarks and the demo. See --help.

#include "Detector.h"
#include "Replay.h"
#include "SignalPipe.h"
#include "SimOptions.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace corvane::sim;

namespace {

// --replay: a trace's detector in place of ours, until SIGINT or SIGTERM.
int runReplay(const SimOptions &options)
{
    QString error;
    std::optional<ReplayScript> script = loadReplayScript(options.replay, options.replayPort, &error);
    if (!script) {
        std::fprintf(stderr, "corvane-detector-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    Replay replay(*std::move(script), options.link);
    SignalPipe signalPipe;
    if (!signalPipe.install({SIGINT, SIGTERM}, &error) || !replay.start(options.journal, &error)) {
        std::fprintf(stderr, "corvane-detector-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    QObject::connect(&signalPipe, &SignalPipe::received, &replay, [&replay](int) {
        replay.stop();
        QCoreApplication::exit(replay.exitCode());
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case ParsedCommandLine::Outcome::Error:
        std::fprintf(stderr, "corvane-detector-sim: %s\nTry 'corvane-detector-sim --help'.\n",
                     parsed.error.toLocal8Bit().constData());
        return 2;
    case ParsedCommandLine::Outcome::Run:
        break;
    }

    // The parent that reads our standard output may go away before we do.
    std::signal(SIGPIPE, SIG_IGN);

    if (!parsed.options.replay.isEmpty())
        return runReplay(parsed.options);

    Detector detector(parsed.options);
    SignalPipe signalPipe;
    QString error;
    // Handlers first, so a signal sent right after the ready line is not lost.
    if (!signalPipe.install({SIGINT, SIGTERM, SIGUSR1, SIGUSR2}, &error)) {
        std::fprintf(stderr, "corvane-detector-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    QObject::connect(&signalPipe, &SignalPipe::received, &detector, [&detector](int signalNumber) {
        switch (signalNumber) {
        case SIGUSR1:
            detector.unplug(QStringLiteral("SIGUSR1"));
            break;
        case SIGUSR2: {
            QString plugError;
            if (!detector.plugIn(&plugError))
                std::fprintf(stderr, "corvane-detector-sim: %s\n", plugError.toLocal8Bit().constData());
            break;
        }
        default:
            detector.stop();
            QCoreApplication::exit(0);
            break;
        }
    });

    if (!detector.start(&error)) {
        std::fprintf(stderr, "corvane-detector-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return QCoreApplication::exec();
}
