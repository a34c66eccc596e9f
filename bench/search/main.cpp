// bench-search: what one search of the system's USB serial ports costs.
//   - the watched search: what the window runs when the port monitor reports
//     a change (and, where udevd does not run, every 30 seconds in case the
//     monitor hears nothing);
//   - the sysfs search: what corvane-cli runs, and the window where no
//     monitor can be opened.
// Each is run many times in a row on this machine's own /sys; the processor
// time of the whole run is divided by the rounds. The goal: at most 2 ms per
// search where udevd does not run (there the window searches every 30 s).

#include "device/PortDiscovery.h"
#include "device/UdevPortEnumerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

constexpr double kGoalMs = 2.0;

void say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

qint64 cpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Figures
{
    double cpuMsPerSearch = 0;
    double medianWallMs = 0;
    double maxWallMs = 0;
    qsizetype ports = 0;
};

// `search` is timed alone; `prepare` (not timed) runs before each round.
Figures measure(int rounds, const std::function<void()> &prepare, const std::function<qsizetype()> &search)
{
    std::vector<double> wall;
    wall.reserve(size_t(rounds));
    qint64 cpu = 0;
    Figures figures;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        QElapsedTimer clock;
        const qint64 cpuBefore = cpuNs();
        clock.start();
        figures.ports = search();
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu += cpuNs() - cpuBefore;
    }
    std::sort(wall.begin(), wall.end());
    figures.cpuMsPerSearch = double(cpu) / 1e6 / rounds;
    figures.medianWallMs = wall[wall.size() / 2];
    figures.maxWallMs = wall.back();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"The cost of one search of the system's USB serial ports."_s);
    parser.addHelpOption();
    const QCommandLineOption roundsOption(u"rounds"_s, u"Searches per kind (default 300)."_s, u"N"_s, u"300"_s);
    parser.addOption(roundsOption);
    parser.process(app);
    bool ok = false;
    const int rounds = parser.value(roundsOption).toInt(&ok);
    if (!ok || rounds < 1) {
        say(u"bench-search: --rounds takes a positive whole number\n"_s);
        return 2;
    }

    const int ttys = int(QDir(u"/sys/class/tty"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    const bool udevd = ::access("/run/udev/control", F_OK) == 0;
    say(u"this machine: %1 ttys; udevd %2; %3 searches per kind\n\n"_s.arg(ttys)
            .arg(udevd ? u"runs (the window searches only when a tty comes or goes)"_s
                       : u"does not run (the window also searches every 30 s)"_s)
            .arg(rounds));
    say(u"%1  %2  %3  %4  %5\n"_s.arg(u"search"_s, -14)
            .arg(u"ports"_s, 5)
            .arg(u"CPU ms each"_s, 11)
            .arg(u"median ms"_s, 9)
            .arg(u"max ms"_s, 7));
    const auto report = [](const QString &name, const Figures &f) {
        say(u"%1  %2  %3  %4  %5\n"_s.arg(name, -14)
                .arg(f.ports, 5)
                .arg(f.cpuMsPerSearch, 11, 'f', 3)
                .arg(f.medianWallMs, 9, 'f', 3)
                .arg(f.maxWallMs, 7, 'f', 3));
    };

    // A fresh enumerator searches on its first call; making it (the monitor
    // socket) is not part of a search.
    std::unique_ptr<UdevPortEnumerator> watched;
    const auto fresh = [&watched] { watched = UdevPortEnumerator::create(); };
    fresh();
    std::optional<Figures> watchedFigures;
    if (watched) {
        watchedFigures = measure(rounds, fresh, [&watched] { return watched->enumerate().size(); });
        report(u"watched"_s, *watchedFigures);
    } else {
        say(u"watched         no port monitor can be opened here\n"_s);
    }
    const SysfsPortEnumerator sysfs;
    const Figures sysfsFigures = measure(rounds, [] {}, [&sysfs] { return sysfs.enumerate().size(); });
    report(u"sysfs"_s, sysfsFigures);

    const double worst = std::max(watchedFigures ? watchedFigures->cpuMsPerSearch : 0.0, sysfsFigures.cpuMsPerSearch);
    const bool met = worst <= kGoalMs;
    say(met ? u"\ngoal met: at most %1 ms of processor time per search\n"_s.arg(kGoalMs)
            : u"\ngoal NOT met: at most %1 ms of processor time per search\n"_s.arg(kGoalMs));
    return met ? 0 : 1;
}
