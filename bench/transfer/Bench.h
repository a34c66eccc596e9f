#pragma once

// What the ways of bench-transfer share: the content, the measurements, the
// simulator runs and their checks.

#include "Stats.h"

#include "DetectorSimProcess.h"
#include "app/WindowDialogs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace corvane::bench {

inline constexpr qsizetype kContentSize = 3144704; // the largest database the program accepts
inline constexpr int kJournalWaitMs = 10000;
inline constexpr int kChildTimeoutMs = 120000;
inline constexpr int kTickIntervalMs = 10;
inline constexpr const char *kTimeProgram = "/usr/bin/time";

// Not compressible and not periodic, so that a shifted or repeated packet
// changes the digest.
QByteArray makeContent(qsizetype size);

// Wall time, and the CPU time of the writing side: this thread for the
// in-process ways, the child's user + system time for corvane-cli. CPU time
// leaves out the waits for a CPU that other programs hold, though not their
// effect on caches and on the kernel's pty work.
struct Measure
{
    double ms = 0.0;
    double cpuMs = 0.0;
    // Bare loop only: how long an identification right after the closing
    // frame waits for its answer, as corvane-cli's and the window's does.
    double answerAfterMs = -1.0;
};

double threadCpuMs();

// Checks the simulator's journal lines of transfers against the content that
// was sent. Empty when it is right, else what is wrong.
QString checkTransfer(const QList<QJsonObject> &transfers, qint64 length, const QByteArray &sha256Hex);

// What one process-wide measurement needs, and what went wrong so far.
struct Bench
{
    QString binDir;
    QStringList simArgs;
    QTemporaryDir work;
    QString contentFile;
    QByteArray content;
    QByteArray sha256Hex;
    QStringList problems;
    int runNumber = 0;
    int transfersChecked = 0;

    QString simProgram() const { return binDir + QStringLiteral("/corvane-detector-sim"); }
    QString cliProgram() const { return binDir + QStringLiteral("/corvane-cli"); }
    QString runFolder(const QString &what)
    {
        return work.filePath(QStringLiteral("%1-%2").arg(++runNumber, 3, 10, QChar(u'0')).arg(what));
    }

    void fail(const QString &what, const QString &why) { problems << what + QStringLiteral(": ") + why; }

    // A fresh simulator for one measured run, in a folder of its own, keeping
    // no images (storing them is no part of what is measured).
    bool startSimulator(sim::DetectorSimProcess &sim, const QString &what)
    {
        sim.setStateDir(QString());
        QString error;
        if (sim.start(simArgs, &error))
            return true;
        fail(what, QStringLiteral("simulator: ") + error);
        return false;
    }

    // The simulator's record of what arrived.
    bool verify(const sim::DetectorSimProcess &sim, const QString &what)
    {
        sim.waitForJournal(QStringLiteral("transfer"), 1, kJournalWaitMs);
        const QString wrong = checkTransfer(sim.journalWith(QStringLiteral("transfer")), content.size(), sha256Hex);
        ++transfersChecked;
        if (wrong.isEmpty())
            return true;
        fail(what, wrong);
        return false;
    }
};

// Standard error goes to a file while the terminal front end runs in this
// process, as it does for the child: plain progress lines, no tty bar.
class StderrToFile
{
public:
    explicit StderrToFile(const QString &path);
    ~StderrToFile();
    StderrToFile(const StderrToFile &) = delete;
    StderrToFile &operator=(const StderrToFile &) = delete;

private:
    int m_saved = -1;
};

// The file dialog answers with the database; boxes are recorded, not shown.
class BenchDialogs : public WindowDialogs
{
public:
    explicit BenchDialogs(QString file)
        : m_file(std::move(file))
    {
    }
    void messageBox(const QString &text, const QString &caption, Frontend::Icon) override
    {
        boxes << caption + QStringLiteral(": ") + text;
    }
    bool askYesNo(const QString &, const QString &) override { return false; }
    QString getOpenFileName(QWidget *) override { return m_file; }

    QStringList boxes;

private:
    QString m_file;
};

// Lets the window run its event loop for a while, sleeping in it rather
// than spinning, so that the next measurement starts from a quiet machine.
void settle(int ms);

struct ChildRun
{
    Measure time;
    double peakMiB = -1.0; // memory runs only
};

struct WindowRun
{
    Measure time;
    double paintGapMs = 0.0;
    double tickGapMs = 0.0;
    double updateGapMs = 0.0;
    int paints = 0;
    int ticks = 0;
    int updates = 0;
    QByteArray timeline; // every gap, for --verbose
};

enum class ModelWay { Bare, Terminal, Window, TerminalTraced };

// 1. A bare loop of PosixSerialTransport::writeFrame: the floor.
std::optional<Measure> runBare(Bench &b);
// 2. corvane-cli as a child process (load or info; with measureMemory, its
// peak RSS instead of its time), and the terminal front end's TransferBlock
// in-process.
// `traced`: with --trace (in-process: the port wrapped as --trace wraps it).
std::optional<ChildRun> runCli(Bench &b, bool load, bool measureMemory = false, bool traced = false);
std::optional<Measure> runCliInProcess(Bench &b, bool traced = false);
// 3. The main window offscreen: TransferBlock alone, or the whole button.
std::optional<WindowRun> runWindow(Bench &b, bool viaButton);
// The same three on a port that spends a fixed CPU time per frame.
double runModel(Bench &b, ModelWay way, double nsPerFrame, const QString &folder);
// What the trace adds per frame of an image, on a port that costs nothing:
// the copy and the hash, nothing of the kernel or the simulator.
struct TraceCost
{
    double loopNsPerFrame = 0.0;  // building the frame and calling the port
    double traceNsPerFrame = 0.0; // added by the trace
    bool accelerated = false;     // the processor's SHA instructions hash (the content's one hash)
};
TraceCost measureTraceCost(Bench &b, const QString &folder, int rounds);

} // namespace corvane::bench
