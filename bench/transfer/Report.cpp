/*
 * Prints the measured series to standard output, set against the bare loop. printTable() takes the
 * first series of its list as the bare one and passes each series to printRow(), with wall or CPU
 * times as its flag says. printGoal() and printExtraGoal() compare medians with a limit, one as a
 * ratio, the other as a difference in milliseconds.
 */
#include "Report.h"

#include <QFile>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace corvane::bench {

namespace {

// The median of this way's time over the bare loop's in the same round:
// both ran within a second or so, so a slow spell of the machine tends to
// hit both.
double pairedRatio(const Series &s, const Series &bare)
{
    std::vector<double> ratios;
    // Pairs by round number, not by position, so a round missing from one series does not shift
    // the rest. Rounds 0 and 2 at 100 and 120 ms, against bare rounds 0, 1 and 2 at 50, 55 and 60
    // ms, give 2.0 twice. Without any pair the result is 0.0.
    for (std::size_t i = 0; i < s.ms.size(); ++i) {
        for (std::size_t j = 0; j < bare.ms.size(); ++j) {
            if (bare.rounds[j] == s.rounds[i] && bare.ms[j] > 0)
                ratios.push_back(s.ms[i] / bare.ms[j]);
        }
    }
    return median(ratios);
}

void printRow(const Series &s, const std::vector<double> &values, const std::vector<double> &bareValues,
              qint64 bytes, bool showRate)
{
    const QByteArray label = s.label.toUtf8();
    if (values.empty()) {
        std::printf("  %-38s %9s\n", label.constData(), "(no run)");
        return;
    }
    const double med = median(values);
    const double lo = minimum(values);
    const double bareMedian = median(bareValues);
    const double bareMin = minimum(bareValues);
    char rate[32] = "";
    // 10 MiB in a median of 2000 ms gives 5.00. Otherwise the text stays empty and the column is
    // printed blank, which keeps the later ones aligned.
    if (showRate && s.transferOnly)
        std::snprintf(rate, sizeof rate, "%8.2f", double(bytes) / (1024.0 * 1024.0) / (med / 1000.0));
    std::printf("  %-38s %9.1f %9.1f %9.1f %8s %8.3f %8.3f\n", label.constData(), med, lo, maximum(values), rate,
                bareMedian > 0 ? med / bareMedian : 0.0, bareMin > 0 ? lo / bareMin : 0.0);
}

} // namespace

void printTable(const char *title, const QList<const Series *> &all, bool cpu, qint64 bytes)
{
    // The list must not be empty, and its first entry is the base of both ratio columns.
    const Series &bare = *all.first();
    std::printf("  %-38s %9s %9s %9s %8s %8s %8s\n", title, "median", "min", "max", cpu ? "" : "MiB/s", "x bare",
                "x bare");
    std::printf("  %-38s %9s %9s %9s %8s %8s %8s\n", "", "", "", "", cpu ? "" : "(median)", "(median)", "(min)");
    for (const Series *s : all)
        printRow(*s, cpu ? s->cpuMs : s->ms, cpu ? bare.cpuMs : bare.ms, bytes, !cpu);
}

void printRuns(const Series &s)
{
    QByteArray wall, cpu;
    for (double v : s.ms)
        wall += QByteArray::number(v, 'f', 1) + ' ';
    for (double v : s.cpuMs)
        cpu += QByteArray::number(v, 'f', 1) + ' ';
    std::printf("  %-38s wall %s\n  %-38s cpu  %s\n", s.label.toUtf8().constData(), wall.constData(), "",
                cpu.constData());
}

void printGoal(const char *what, const Series &s, const Series &bare, double limit)
{
    // The median of an empty series is 0.0, so without this check an unmeasured way would pass and
    // an unmeasured bare loop would be a zero divisor.
    if (s.ms.empty() || bare.ms.empty()) {
        std::printf("  %-52s    n/a  (not measured)\n", what);
        return;
    }
    const double ratio = median(s.ms) / median(bare.ms);
    const double bareCpu = median(bare.cpuMs);
    char cpuRatio[16] = "     -";
    if (bareCpu > 0)
        std::snprintf(cpuRatio, sizeof cpuRatio, "%6.3f", median(s.cpuMs) / bareCpu);
    // A name starting with two spaces marks a secondary line: it is held to the same limit, but
    // its verdict appears in brackets.
    const bool also = std::strncmp(what, "  ", 2) == 0;
    // The verdict rests on the ratio of the medians alone; the paired ratio and the CPU ratio are
    // printed for information.
    std::printf("  %-52s %6.3f  %-6s  %6.3f  %s\n", what, ratio,
                also ? (ratio <= limit ? "(pass)" : "(over)") : (ratio <= limit ? "PASS" : "FAIL"),
                pairedRatio(s, bare), cpuRatio);
}

void printExtraGoal(const char *what, const Series &s, const Series &bare, double limitMs)
{
    if (s.ms.empty() || bare.ms.empty()) {
        std::printf("  %-52s    n/a  (not measured)\n", what);
        return;
    }
    // Medians of 1250 and 1200 ms give +50 ms, which still passes a limit of 50; a way faster than
    // the bare loop gives a negative value.
    const double extra = median(s.ms) - median(bare.ms);
    std::printf("  %-52s %+6.0f ms  %s (at most %+.0f ms)\n", what, extra, extra <= limitMs ? "PASS" : "FAIL", limitMs);
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    // Keeps the averages over 1, 5 and 15 minutes and drops the process counts and last PID that
    // follow them.
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

} // namespace corvane::bench
