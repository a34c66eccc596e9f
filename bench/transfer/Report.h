#pragma once

// The tables of bench-transfer.

#include "Bench.h"

#include <QList>
#include <QString>

#include <vector>

namespace corvane::bench {

struct Series
{
    QString label;
    bool transferOnly; // MiB/s makes sense
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::vector<int> rounds;

    void add(const Measure &m, int round)
    {
        ms.push_back(m.ms);
        cpuMs.push_back(m.cpuMs);
        rounds.push_back(round);
    }
};

void printTable(const char *title, const QList<const Series *> &all, bool cpu, qint64 bytes);
void printRuns(const Series &s);
void printGoal(const char *what, const Series &s, const Series &bare, double limit);
// The same, judged by how many milliseconds the median lies over the bare
// loop's.
void printExtraGoal(const char *what, const Series &s, const Series &bare, double limitMs);
QByteArray loadAverage();

} // namespace corvane::bench
