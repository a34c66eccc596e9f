// bench-sounds: `corvane-cli load-sounds --all` with a catalogue of 64
// prompts, into a fresh corvane-detector-sim each run, the whole command
// timed. With --baseline DIR the corvane-cli of another build runs beside it,
// round by round in turns, against the same simulator and files: what the
// program's own rules around each sound cost (the check of the detector's
// identity before its first byte, and the run's confirmation) shows as the
// difference of the two.
//
// Every run is checked in the simulator's journal: 64 sounds, each closed
// with its numbering and length right. Exit status 0 after a clean
// measurement whatever the numbers say, 1 when something broke.

#include "Stats.h"

#include "DetectorSimProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace corvane::bench;

namespace {

constexpr int kSounds = 64;

// An 8 kHz, 8-bit, mono WAV file with `samples` bytes of sound.
QByteArray wav(qsizetype samples, int seed)
{
    QByteArray bytes("RIFF....WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data....", 44);
    for (qsizetype i = 0; i < samples; ++i)
        bytes.append(char((i * 13 + seed) & 0xFF));
    return bytes;
}

struct Way
{
    QString name;
    QString cli;
    std::vector<double> ms;
};

// One whole command against a fresh simulator; nothing when it broke.
std::optional<double> runOnce(const Way &way, const QString &simProgram, const QDir &work, int round,
                              QStringList &problems)
{
    corvane::sim::DetectorSimProcess sim(simProgram, work.filePath(u"sim-%1-%2"_s.arg(round).arg(way.name)));
    QDir().mkpath(sim.folder());
    sim.setStateDir(QString());
    QString error;
    if (!sim.start({}, &error)) {
        problems << way.name + u": simulator: "_s + error;
        return std::nullopt;
    }
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, work.filePath(u"config"_s));
    env.remove(u"CORVANE_PORT"_s);
    cli.setProcessEnvironment(env);
    cli.setProcessChannelMode(QProcess::MergedChannels);
    const Clock::time_point started = Clock::now();
    cli.start(way.cli, {u"--port"_s, sim.link(), u"--catalogue"_s, work.filePath(u"Sounds.ini"_s),
                        u"--sounds-dir"_s, work.filePath(u"Sounds"_s), u"load-sounds"_s, u"--all"_s});
    const bool ended = cli.waitForFinished(300000);
    const double ms = msBetween(started, Clock::now());
    if (!ended || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        problems << way.name + u": corvane-cli failed: "_s + QString::fromUtf8(cli.readAll().right(400));
        return std::nullopt;
    }
    sim.waitForJournal(u"transfer"_s, kSounds, 10000);
    int whole = 0;
    for (const QJsonObject &transfer : sim.journalWith(u"transfer"_s))
        whole += transfer.value(u"closed"_s).toBool() && transfer.value(u"numbering_ok"_s).toBool()
                 && transfer.value(u"length_ok"_s).toBool();
    if (whole != kSounds) {
        problems << way.name + u": %1 of %2 sounds arrived whole"_s.arg(whole).arg(kSounds);
        return std::nullopt;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Times corvane-cli load-sounds --all with 64 prompts, beside another build's."_s);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Measured runs of each way (default 7)."_s, u"N"_s, u"7"_s);
    const QCommandLineOption samplesOption(u"samples"_s, u"Bytes of sound in each prompt (default 2000)."_s, u"N"_s,
                                           u"2000"_s);
    const QCommandLineOption baselineOption(
        u"baseline"_s, u"Also run the corvane-cli in DIR (another build's bin folder), in turns."_s, u"DIR"_s);
    parser.addOptions({runsOption, samplesOption, baselineOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const qsizetype samples = qMax(1, parser.value(samplesOption).toInt());

    const QString bin = QCoreApplication::applicationDirPath();
    QList<Way> ways{{u"this build"_s, bin + u"/corvane-cli"_s, {}}};
    if (parser.isSet(baselineOption))
        ways.append({u"baseline"_s, parser.value(baselineOption) + u"/corvane-cli"_s, {}});
    for (const Way &way : ways) {
        if (!QFileInfo(way.cli).isExecutable()) {
            std::fprintf(stderr, "bench-sounds: %s is missing\n", qPrintable(way.cli));
            return 1;
        }
    }

    QTemporaryDir work;
    QDir dir(work.path());
    dir.mkpath(u"Sounds"_s);
    QByteArray catalogue;
    for (int n = 1; n <= kSounds; ++n) {
        catalogue += "[sound" + QByteArray::number(n) + "]\nname=prompt" + QByteArray::number(n) + "\n";
        QFile file(dir.filePath(u"Sounds/prompt%1.wav"_s.arg(n)));
        if (!file.open(QIODevice::WriteOnly) || file.write(wav(samples, n)) < 0)
            return 1;
    }
    QFile list(dir.filePath(u"Sounds.ini"_s));
    if (!list.open(QIODevice::WriteOnly) || list.write(catalogue) != catalogue.size())
        return 1;
    list.close();

    std::printf("bench-sounds: %d prompts of %lld bytes each (%lld packets each), %d run(s) of each way after one "
                "warm-up\n", kSounds, static_cast<long long>(samples + 44),
                static_cast<long long>((samples + 44 + 59) / 60), runs);
    std::fflush(stdout);
    QStringList problems;
    std::vector<double> differences;
    for (int round = -1; round < runs; ++round) {
        std::optional<double> times[2];
        for (qsizetype i = 0; i < ways.size(); ++i) {
            // In turns, so that a busy spell does not always land on the same way.
            const qsizetype w = (i + qMax(round, 0)) % ways.size();
            times[w] = runOnce(ways[w], bin + u"/corvane-detector-sim"_s, dir, round + 1, problems);
        }
        if (round < 0)
            continue;
        for (qsizetype w = 0; w < ways.size(); ++w)
            if (times[w])
                ways[w].ms.push_back(*times[w]);
        if (ways.size() > 1 && times[0] && times[1])
            differences.push_back(*times[0] - *times[1]);
    }

    std::printf("\n  whole command (ms)             median      min      max\n");
    for (const Way &way : ways)
        std::printf("  %-26s %9.1f %8.1f %8.1f\n", qPrintable(way.name), median(way.ms), minimum(way.ms),
                    maximum(way.ms));
    if (!differences.empty()) {
        const double extra = median(differences);
        std::printf("\n  goal: this build at most 100 ms over the baseline, paired round by round\n");
        std::printf("  this build - baseline: %+.0f ms (median of %zu rounds; min %+.0f, max %+.0f)  %s\n", extra,
                    differences.size(), minimum(differences), maximum(differences), extra <= 100.0 ? "PASS" : "FAIL");
    }
    if (!problems.isEmpty()) {
        std::printf("\n  BROKEN: %lld problem(s)\n", static_cast<long long>(problems.size()));
        for (const QString &problem : problems)
            std::printf("  - %s\n", qPrintable(problem));
        return 1;
    }
    return 0;
}
