// bench-transfer: the largest database (3,144,704 bytes: 52,412 data packets
// and the closing packet, 64 bytes each) streamed into corvane-detector-sim
// at full speed, three ways, each run against a freshly started simulator:
//
//  1. a bare loop of PosixSerialTransport::writeFrame: the floor;
//  2. corvane-cli load-db as a child process (whole run, the same minus an
//     "info" run, peak RSS), and the terminal front end's TransferBlock
//     in-process, which is the transfer alone;
//  3. the main window, offscreen: TransferBlock with the window as the
//     front end, and the whole "load database" button, with the longest
//     stretch without a repaint or a timer tick.
//
// On a small shared machine the real runs move by tens of per cent from one
// run to the next, so the same loops also run on a port that only spends a
// fixed CPU time per frame (the model): that shows what the layers above the
// port cost, nearly free of that noise.
//
// Every transfer is checked in the simulator's journal. Exit status 0 after
// a clean measurement whatever the numbers say, 1 when something broke.

#include "Bench.h"
#include "Report.h"

#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "device/DeviceProtocol.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <array>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::bench;

namespace {

// The offscreen platform's notes about size hints and the runtime folder
// say nothing about the measurement and would break up the table.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg
        && (message.contains(u"propagateSizeHints"_s) || message.contains(u"XDG_RUNTIME_DIR"_s)))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}


} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    // Measured offscreen unless told otherwise: a real display adds its own costs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CorvaneApplication app(argc, argv);
    setUpApplication(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Streams the largest database into corvane-detector-sim by a bare write loop, corvane-cli and the "
        u"window, and compares their times."_s);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Measured runs of each way (default 5)."_s, u"N"_s, u"5"_s);
    const QCommandLineOption warmupOption(u"warmup"_s, u"Unmeasured runs of each way first (default 1)."_s, u"N"_s,
                                          u"1"_s);
    const QCommandLineOption keepOption(u"keep"_s, u"Keep the working folder (journals, outputs)."_s);
    const QCommandLineOption binOption(u"bin"_s, u"Where corvane-cli and corvane-detector-sim are (default: beside this program)."_s,
                                       u"DIR"_s);
    const QCommandLineOption rateOption(
        u"rate"_s, u"Let the simulator read no faster than this many bytes per second, as a real detector "
                   u"(about 1000000); unlimited by default."_s,
        u"BYTES_PER_SECOND"_s);
    const QCommandLineOption verboseOption(u"verbose"_s, u"Also print every gap of every window run."_s);
    const QCommandLineOption waysOption(
        u"ways"_s, u"Only these ways, comma-separated: bare, cli, info, terminal, window, button, trace, model (default: "
                   u"all; model is left out with --rate). trace: corvane-cli load-db and the terminal's TransferBlock "
                   u"with --trace, against the same without it. For profiling one of them."_s,
        u"LIST"_s);
    parser.addOptions({runsOption, warmupOption, keepOption, binOption, waysOption, verboseOption, rateOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int warmups = qMax(0, parser.value(warmupOption).toInt());
    const QStringList wayNames{u"bare"_s,   u"cli"_s,    u"info"_s,  u"terminal"_s, u"window"_s,
                               u"button"_s, u"model"_s, u"trace"_s};
    const QStringList chosenWays =
        parser.isSet(waysOption) ? parser.value(waysOption).split(u',', Qt::SkipEmptyParts) : wayNames;
    for (const QString &way : chosenWays) {
        if (!wayNames.contains(way)) {
            std::fprintf(stderr, "bench-transfer: unknown way \"%s\"; the ways are %s\n", way.toLocal8Bit().constData(),
                         wayNames.join(u", "_s).toLocal8Bit().constData());
            return 2;
        }
    }

    Bench b;
    if (parser.isSet(rateOption))
        b.simArgs << u"--rate"_s << parser.value(rateOption);
    b.binDir = parser.isSet(binOption) ? parser.value(binOption) : QCoreApplication::applicationDirPath();
    if (!b.work.isValid()) {
        std::fprintf(stderr, "bench-transfer: no temporary folder\n");
        return 1;
    }
    b.work.setAutoRemove(!parser.isSet(keepOption));
    // The writes measured go into a history of the benchmark's own, not the user's.
    qputenv("XDG_STATE_HOME", QFile::encodeName(b.work.filePath(u"state"_s)));
    for (const QString &program : {b.simProgram(), b.cliProgram()}) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "bench-transfer: %s is missing; build it first\n", program.toLocal8Bit().constData());
            return 1;
        }
    }
    b.content = makeContent(kContentSize);
    b.sha256Hex = QCryptographicHash::hash(b.content, QCryptographicHash::Sha256).toHex();
    b.contentFile = b.work.filePath(u"database.bin"_s);
    {
        QFile file(b.contentFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(b.content) != b.content.size()) {
            std::fprintf(stderr, "bench-transfer: cannot write %s\n", b.contentFile.toLocal8Bit().constData());
            return 1;
        }
    }
    const bool memory = QFileInfo(QString::fromLatin1(kTimeProgram)).isExecutable();
    const qint64 packets = (kContentSize + proto::kPayloadSize - 1) / proto::kPayloadSize;

    std::printf("bench-transfer: %lld bytes = %lld data packets + 1 closing packet of %d bytes\n",
                static_cast<long long>(kContentSize), static_cast<long long>(packets), proto::kFrameSize);
    std::printf("  %d measured run(s) of each way after %d warm-up, each against a fresh simulator (%s)\n",
                runs, warmups,
                parser.isSet(rateOption) ? qPrintable(u"rate "_s + parser.value(rateOption) + u" B/s"_s) : "unlimited rate");
    std::printf("  %s, %d CPUs, Qt %s, QPA %s\n", QSysInfo::prettyProductName().toUtf8().constData(),
                QThread::idealThreadCount(), qVersion(), qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("  working folder %s%s\n\n", b.work.path().toLocal8Bit().constData(),
                parser.isSet(keepOption) ? " (kept)" : "");
    std::fflush(stdout);

    // Where the table goes to a file, so does standard error often enough.
    const bool progressShown = ::isatty(STDERR_FILENO) == 1;
    const QByteArray loadBefore = loadAverage();
    Series bare{u"1. bare writeFrame loop"_s, true, {}, {}, {}};
    Series cliWhole{u"2. corvane-cli load-db, whole run"_s, false, {}, {}, {}};
    Series cliInfo{u"   corvane-cli info, whole run"_s, false, {}, {}, {}};
    Series cliMinusInfo{u"   load-db minus info"_s, true, {}, {}, {}};
    Series cliMinusWait{u"   ... minus the answer wait"_s, true, {}, {}, {}};
    Series cliInProcess{u"   terminal front end, TransferBlock"_s, true, {}, {}, {}};
    Series windowTransfer{u"3. window, TransferBlock"_s, true, {}, {}, {}};
    Series windowButton{u"   window, button (whole flow)"_s, false, {}, {}, {}};
    // The trace's pairs: each traced run beside an untraced one of the same round.
    Series cliTraced{u"4. corvane-cli load-db --trace, whole run"_s, false, {}, {}, {}};
    Series cliUntraced{u"   ... and without --trace, beside it"_s, false, {}, {}, {}};
    Series inProcessTraced{u"   terminal front end, TransferBlock, traced"_s, true, {}, {}, {}};
    Series inProcessUntraced{u"   ... and not traced, beside it"_s, true, {}, {}, {}};
    const QList<const Series *> all{&bare,          &cliWhole,     &cliInfo,   &cliMinusInfo,    &cliMinusWait,
                                    &cliInProcess,  &windowTransfer, &windowButton, &cliTraced, &cliUntraced,
                                    &inProcessTraced, &inProcessUntraced};
    std::vector<double> loadRss, infoRss, answerWaits;
    QByteArray timelines;
    std::vector<double> paintGaps, tickGaps, updateGaps, paintCounts, tickCounts, updateCounts;
    std::vector<double> buttonPaintGaps, buttonTickGaps;

    for (int round = -warmups; round < runs; ++round) {
        const bool measured = round >= 0;
        if (progressShown)
            std::fprintf(stderr, "\r%s %d/%d ", measured ? "run" : "warm-up",
                         measured ? round + 1 : round + warmups + 1, measured ? runs : warmups);
        std::optional<Measure> bareRun, inProcess, inProcessTrace, inProcessPair;
        std::optional<ChildRun> load, info, loadTrace, loadPair;
        std::optional<WindowRun> window, button;
        const std::array<std::function<void()>, 7> ways{
            [&] { bareRun = runBare(b); },
            [&] { load = runCli(b, true); },
            [&] { info = runCli(b, false); },
            [&] { inProcess = runCliInProcess(b); },
            [&] { window = runWindow(b, false); },
            [&] { button = runWindow(b, true); },
            // With and without the trace back to back, so that the pair
            // meets the same state of the machine.
            [&] {
                const bool tracedFirst = round % 2 != 0;
                for (int i = 0; i < 2; ++i) {
                    if ((i == 0) == tracedFirst)
                        loadTrace = runCli(b, true, false, true);
                    else
                        loadPair = runCli(b, true);
                }
                for (int i = 0; i < 2; ++i) {
                    if ((i == 0) == tracedFirst)
                        inProcessTrace = runCliInProcess(b, true);
                    else
                        inProcessPair = runCliInProcess(b);
                }
            },
        };
        const QStringList wayOrder{u"bare"_s, u"cli"_s, u"info"_s, u"terminal"_s, u"window"_s, u"button"_s, u"trace"_s};
        // The ways take turns, each round starting with the next one, so that
        // a busy spell of the machine does not always land on the same way.
        const std::size_t first = std::size_t(round + warmups) % ways.size();
        for (std::size_t i = 0; i < ways.size(); ++i) {
            const std::size_t way = (first + i) % ways.size();
            if (chosenWays.contains(wayOrder.at(qsizetype(way))))
                ways[way]();
        }
        if (!measured)
            continue;
        if (memory && chosenWays.contains(u"cli"_s)) {
            if (const std::optional<ChildRun> rss = runCli(b, true, true))
                loadRss.push_back(rss->peakMiB);
            if (const std::optional<ChildRun> rss = runCli(b, false, true))
                infoRss.push_back(rss->peakMiB);
        }
        if (bareRun)
            bare.add(*bareRun, round);
        if (load)
            cliWhole.add(load->time, round);
        if (info)
            cliInfo.add(info->time, round);
        if (load && info)
            cliMinusInfo.add({load->time.ms - info->time.ms, load->time.cpuMs - info->time.cpuMs}, round);
        // The identification after the transfer waits for the detector to
        // finish with the image; that wait is the detector's, not the program's.
        if (load && info && bareRun) {
            answerWaits.push_back(bareRun->answerAfterMs);
            cliMinusWait.add({load->time.ms - info->time.ms - bareRun->answerAfterMs,
                              load->time.cpuMs - info->time.cpuMs}, round);
        }
        if (inProcess)
            cliInProcess.add(*inProcess, round);
        if (loadTrace && loadPair) {
            cliTraced.add(loadTrace->time, round);
            cliUntraced.add(loadPair->time, round);
        }
        if (inProcessTrace && inProcessPair) {
            inProcessTraced.add(*inProcessTrace, round);
            inProcessUntraced.add(*inProcessPair, round);
        }
        if (window) {
            windowTransfer.add(window->time, round);
            paintGaps.push_back(window->paintGapMs);
            tickGaps.push_back(window->tickGapMs);
            updateGaps.push_back(window->updateGapMs);
            paintCounts.push_back(window->paints);
            tickCounts.push_back(window->ticks);
            updateCounts.push_back(window->updates);
            timelines += window->timeline;
        }
        if (button) {
            windowButton.add(button->time, round);
            buttonPaintGaps.push_back(button->paintGapMs);
            buttonTickGaps.push_back(button->tickGapMs);
        }
    }
    // The model: each round runs the three ways back to back in turns.
    const qint64 frames = packets + 1;
    const double nsPerFrame = bare.ms.empty() ? 3500.0 : median(bare.ms) * 1e6 / double(frames);
    Series modelBare{u"1. bare loop"_s, true, {}, {}, {}};
    Series modelTerminal{u"2. terminal front end, TransferBlock"_s, true, {}, {}, {}};
    Series modelWindow{u"3. window, TransferBlock"_s, true, {}, {}, {}};
    Series modelTraced{u"4. terminal front end, TransferBlock, traced"_s, true, {}, {}, {}};
    // Paced at a real detector's rate the model would spin for minutes to
    // show a ratio of one.
    const bool model = chosenWays.contains(u"model"_s) && !parser.isSet(rateOption);
    for (int round = 0; model && round < runs; ++round) {
        if (progressShown)
            std::fprintf(stderr, "\rmodel %d/%d ", round + 1, runs);
        const QString folder = b.runFolder(u"model"_s);
        for (int i = 0; i < 4; ++i) {
            switch ((round + i) % 4) {
            case 0:
                modelBare.add({runModel(b, ModelWay::Bare, nsPerFrame, folder), 0.0}, round);
                break;
            case 1:
                modelTerminal.add({runModel(b, ModelWay::Terminal, nsPerFrame, folder), 0.0}, round);
                break;
            case 2:
                modelTraced.add({runModel(b, ModelWay::TerminalTraced, nsPerFrame, folder), 0.0}, round);
                break;
            default:
                modelWindow.add({runModel(b, ModelWay::Window, nsPerFrame, folder), 0.0}, round);
                break;
            }
        }
    }
    if (progressShown)
        std::fprintf(stderr, "\r\x1b[K");

    printTable("wall time (ms)", all, false, kContentSize);
    std::printf("\n");
    printTable("CPU time of the writer (ms)", all, true, kContentSize);
    std::printf("  (whole runs include process start-up, two identifications and reading the file; the\n"
                "   simulator's own CPU time is in none of these; CPU of \"minus the answer wait\" is that of\n"
                "   \"minus info\", the wait costing no CPU)\n");
    if (!answerWaits.empty())
        std::printf("  answer wait: an identification sent right after the closing frame is answered after %.1f ms\n"
                    "  (median; min %.1f, max %.1f), against well under 1 ms before a transfer: the simulator first\n"
                    "  drains the port, hashes the image and journals it. corvane-cli's and the button's second\n"
                    "  identification include it.\n",
                    median(answerWaits), minimum(answerWaits), maximum(answerWaits));
    std::printf("\n");

    if (model) {
        std::printf("  model: the same loops on a port that spends %.2f us of CPU per frame (the bare loop's\n"
                    "  median time per frame here) and involves no kernel and no simulator\n",
                    nsPerFrame / 1000.0);
        printTable("wall time (ms)", {&modelBare, &modelTerminal, &modelWindow, &modelTraced}, false, kContentSize);
        std::printf("\n");
    }

    std::printf("  every run (ms)\n");
    for (const Series *s : all)
        printRuns(*s);

    std::printf("\n  window during TransferBlock          median      max   per run (median)\n");
    std::printf("  longest gap between bar repaints %7.1f ms %6.1f ms   %5.0f repaints\n", median(paintGaps),
                maximum(paintGaps), median(paintCounts));
    std::printf("  longest gap between 10 ms ticks  %7.1f ms %6.1f ms   %5.0f ticks\n", median(tickGaps),
                maximum(tickGaps), median(tickCounts));
    std::printf("  longest gap between update reqs. %7.1f ms %6.1f ms   %5.0f update requests\n",
                median(updateGaps), maximum(updateGaps), median(updateCounts));

    if (!buttonTickGaps.empty()) {
        // The whole click also reads the file and identifies the detector
        // afterwards, neither of which lets the window breathe.
        std::printf("  whole button flow: longest gap between repaints %.1f ms (max %.1f), between ticks %.1f ms "
                    "(max %.1f)\n",
                    median(buttonPaintGaps), maximum(buttonPaintGaps), median(buttonTickGaps), maximum(buttonTickGaps));
    }
    if (parser.isSet(verboseOption))
        std::printf("  gaps (ms) in each window TransferBlock run, from its start to its end:\n%s", timelines.constData());

    if (!memory) {
        std::printf("\n  corvane-cli peak RSS not measured: %s is missing (package \"time\", scripts/setup installs it)\n",
                    kTimeProgram);
    } else if (!loadRss.empty() && !infoRss.empty()) {
        std::printf("\n  corvane-cli peak RSS (/usr/bin/time %%M)  median      max\n");
        std::printf("  load-db                          %9.1f MiB %5.1f MiB\n", median(loadRss), maximum(loadRss));
        std::printf("  info                             %9.1f MiB %5.1f MiB\n", median(infoRss), maximum(infoRss));
        std::printf("  load-db minus info               %9.1f MiB   (the content is %.1f MiB)\n",
                    median(loadRss) - median(infoRss), double(kContentSize) / (1024.0 * 1024.0));
    }

    std::printf("\n  goals: transfer time / bare loop, at most 1.10           ratio  verdict  paired    CPU\n");
    printGoal("corvane-cli: terminal front end, TransferBlock", cliInProcess, bare, 1.10);
    printGoal("  also: load-db minus info", cliMinusInfo, bare, 1.10);
    printGoal("  also: load-db minus info minus answer wait", cliMinusWait, bare, 1.10);
    printGoal("window: TransferBlock", windowTransfer, bare, 1.10);
    printGoal("  also: button (whole flow, not a transfer alone)", windowButton, bare, 1.10);
    if (model) {
        printGoal("  model: terminal front end / bare loop", modelTerminal, modelBare, 1.10);
        printGoal("  model: window / bare loop", modelWindow, modelBare, 1.10);
    }
    // The whole command against the bare loop: identification (two
    // requests on first contact), the check before the first byte, reading
    // the file and the confirmation afterwards, all but the transfer itself.
    if (parser.isSet(rateOption)) {
        std::printf("\n  goal at a real detector's rate: the whole load-db at most 1.05 of the bare loop\n");
        printGoal("corvane-cli load-db, whole run", cliWhole, bare, 1.05);
    } else {
        std::printf("\n  goal at the pty's speed: the whole load-db at most 100 ms over the bare loop\n");
        printExtraGoal("corvane-cli load-db, whole run", cliWhole, bare, 100.0);
    }
    if (chosenWays.contains(u"trace"_s)) {
        const TraceCost cost = measureTraceCost(b, b.runFolder(u"trace-cost"_s), qMax(5, runs));
        const double perFrame = bare.ms.empty() ? 0.0 : median(bare.ms) * 1e6 / double(frames);
        std::printf("\n  trace: %.1f ns more per data frame (each checked against the content announced) on a port\n"
                    "  that costs nothing, against %.1f ns per frame of building it; ",
                    cost.traceNsPerFrame, cost.loopNsPerFrame);
        if (perFrame > 0)
            std::printf("%.2f %% of the bare loop's %.0f ns per frame into the simulator here\n",
                        100.0 * cost.traceNsPerFrame / perFrame, perFrame);
        else
            std::printf("(run with the bare way for its share of a real transfer)\n");
    }
    std::printf("\n  goals: a trace slows a transfer by at most 2 %%, traced / untraced   ratio  verdict  paired    CPU\n");
    printGoal("corvane-cli load-db --trace / load-db (whole runs)", cliTraced, cliUntraced, 1.02);
    printGoal("  also: terminal's TransferBlock, traced / not", inProcessTraced, inProcessUntraced, 1.02);
    if (model)
        printGoal("  model: terminal's TransferBlock, traced / not", modelTraced, modelTerminal, 1.02);
    const double spread = bare.ms.size() > 1 ? (maximum(bare.ms) - minimum(bare.ms)) / median(bare.ms) : 0.0;
    if (bare.ms.size() > 1) {
        // Other programs on the machine move every time; say how much, so
        // that a verdict near the line is read as what it is.
        std::printf("  (paired: median of each round's ratio; CPU: ratio of the writer's CPU time. The bare loop\n"
                    "   itself spread over %.0f%% of its median; load average %s before, %s after)\n",
                    spread * 100.0, loadBefore.constData(), loadAverage().constData());
        if (spread > 0.2)
            std::printf("  NOTE: the machine was busy: runs of the same loop differed by more than the 10%% being\n"
                        "  judged, so these verdicts can flip from one run to the next; the model lines are the\n"
                        "  steadier measure of what the program adds (or run again with more --runs).\n");
    }

    if (b.problems.isEmpty()) {
        std::printf("\n  correctness: all %d transfers arrived whole (packets %lld, length %lld, numbering and "
                    "length right, sha256 %s)\n",
                    b.transfersChecked, static_cast<long long>(packets), static_cast<long long>(kContentSize),
                    b.sha256Hex.left(16).constData());
        return 0;
    }
    std::printf("\n  BROKEN: %lld problem(s)\n", static_cast<long long>(b.problems.size()));
    for (const QString &problem : b.problems)
        std::printf("  - %s\n", problem.toUtf8().constData());
    return 1;
}

