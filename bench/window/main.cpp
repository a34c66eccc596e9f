// bench-window: the main window offscreen against a detector that misbehaves,
// and the longest time it goes without a repaint. A probe widget in the
// window asks for a repaint every 10 ms; every stretch between two of its
// paints is a stretch in which the window could not have shown anything or
// taken a click.
//
//  silent:  a detector that never answers. The watch runs on its own timer
//           for four seconds, identifying on every tick; then "Выход" is
//           clicked, and the time until the window closes is taken too.
//  stalled: a detector that stops reading after 200 packets of the largest
//           database, loaded with the button; then two and a half seconds
//           of the watch. Also how long the click took to come back.
//
// Exit status 0 after a clean measurement whatever the numbers say, 1 when
// something broke.

#include "Stats.h"

#include "DetectorSimProcess.h"
#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "app/TMainForm.h"
#include "app/WindowDialogs.h"
#include "device/DeviceLink.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::bench;

namespace {

constexpr int kProbeIntervalMs = 10;
constexpr int kSilentRunMs = 4000;
constexpr int kExitClickAtMs = 2500;
constexpr int kStallAfterPackets = 200;
constexpr int kAfterStallMs = 2500;
constexpr qsizetype kDatabaseSize = 3144704;

class Dialogs : public WindowDialogs
{
public:
    explicit Dialogs(QString file)
        : m_file(std::move(file))
    {
    }
    void messageBox(const QString &text, const QString &caption, Frontend::Icon) override
    {
        boxes << caption + u": "_s + text;
    }
    bool askYesNo(const QString &, const QString &) override { return false; }
    QString getOpenFileName(QWidget *) override { return m_file; }

    QStringList boxes;

private:
    QString m_file;
};

// How long this thread has waited for a CPU while it could have run, from
// the kernel's scheduler statistics; -1 where the kernel does not say. On a
// busy machine, that part of a gap is the machine's, not the window's.
qint64 runQueueWaitNs()
{
    QFile file(u"/proc/thread-self/schedstat"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    bool ok = false;
    const qint64 ns = fields.size() >= 2 ? fields[1].toLongLong(&ok) : -1;
    return ok ? ns : -1;
}

// Asks for a repaint every 10 ms and notes when it gets one.
class Probe : public QWidget
{
public:
    explicit Probe(QWidget *parent)
        : QWidget(parent)
    {
        setGeometry(0, 0, 4, 4);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        show();
        raise();
    }
    void start()
    {
        paints.clear();
        waits.clear();
        paints.reserve(4096);
        waits.reserve(4096);
        m_recording = true;
        m_timer.start();
    }
    void stop()
    {
        m_recording = false;
        m_timer.stop();
    }

    // Marks the start of what is measured.
    void mark()
    {
        m_startWait = runQueueWaitNs();
    }
    // The longest gap less the time the thread spent waiting for a CPU in it.
    double longestOwnGapMs(Clock::time_point from, Clock::time_point to) const
    {
        if (m_startWait < 0)
            return -1;
        double longest = 0;
        Clock::time_point previous = from;
        qint64 previousWait = m_startWait;
        for (std::size_t i = 0; i <= paints.size(); ++i) {
            const bool last = i == paints.size();
            const Clock::time_point t = last ? to : paints[i];
            if (t < from || t > to)
                continue;
            const qint64 wait = last ? runQueueWaitNs() : waits[i];
            longest = std::max(longest, msBetween(previous, t) - double(wait - previousWait) / 1e6);
            previous = t;
            previousWait = wait;
        }
        return longest;
    }

    std::vector<Clock::time_point> paints;
    std::vector<qint64> waits;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), (++m_frame & 1) ? Qt::black : Qt::white);
        if (m_recording) {
            paints.push_back(Clock::now());
            waits.push_back(runQueueWaitNs());
        }
    }

private:
    QTimer m_timer;
    bool m_recording = false;
    unsigned m_frame = 0;
    qint64 m_startWait = -1;
};

// A thread beside the window that does nothing but sleep 10 ms at a time:
// its longest gap is what the machine itself allows (a virtual machine whose
// CPU is taken away now and then shows it here too).
class Floor
{
public:
    Floor()
        : m_thread([this] {
            while (!m_stop.load()) {
                ::poll(nullptr, 0, kProbeIntervalMs);
                wakes.push_back(Clock::now());
            }
        })
    {
        wakes.reserve(8192);
    }
    ~Floor() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    double longestGapMs(Clock::time_point from, Clock::time_point to)
    {
        stop();
        return maximum(gapsMs(wakes, from, to));
    }

    std::vector<Clock::time_point> wakes;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run
{
    double longestGapMs = 0;
    double longestOwnGapMs = 0; // less the waits for a CPU
    double floorGapMs = 0;      // of a bare sleeping thread beside it
    double medianGapMs = 0;
    double actionMs = 0; // silent: click on Выход to closed; stalled: the click
    double longestAtMs = 0; // where the longest gap ended, from the start
    QString note;
};

double endOfLongest(const std::vector<double> &gaps)
{
    double at = 0, end = 0, longest = -1;
    for (const double gap : gaps) {
        at += gap;
        if (gap > longest) {
            longest = gap;
            end = at;
        }
    }
    return end;
}

struct Setup
{
    QString simProgram;
    QTemporaryDir work;
    QString databaseFile;
    QStringList problems;
    int runNumber = 0;
};

std::optional<Run> runSilent(Setup &s)
{
    sim::DetectorSimProcess sim(s.simProgram, s.work.filePath(u"silent-%1"_s.arg(++s.runNumber)));
    sim.setStateDir(QString());
    QString error;
    if (!sim.start({u"--no-answer"_s}, &error)) {
        s.problems << u"silent: "_s + error;
        return std::nullopt;
    }
    StartupOptions options;
    options.startupPauseMs = 0;
    options.port = sim.link();
    options.dialogs = std::make_shared<Dialogs>(QString());
    UpdaterWindows windows(options);
    TMainForm &form = windows.mainForm();
    Probe probe(&form);
    form.show();
    runLoop(50);

    auto *exit = form.findChild<QPushButton *>(u"bbExit"_s);
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point clickDue = t0 + std::chrono::milliseconds(kExitClickAtMs);
    std::optional<Clock::time_point> closedAt;
    probe.start();
    probe.mark();
    Floor floor;
    QTimer::singleShot(kExitClickAtMs, Qt::PreciseTimer, &form, [&] {
        exit->click();
        if (!form.isVisible())
            closedAt = Clock::now();
    });
    runLoop(kSilentRunMs);
    const Clock::time_point t1 = Clock::now();
    probe.stop();

    Run run;
    const Clock::time_point end = closedAt ? std::min(*closedAt, t1) : t1;
    const auto gaps = gapsMs(probe.paints, t0, end);
    run.longestGapMs = maximum(gaps);
    run.longestOwnGapMs = probe.longestOwnGapMs(t0, end);
    run.floorGapMs = floor.longestGapMs(t0, end);
    run.medianGapMs = median(gaps);
    run.longestAtMs = endOfLongest(gaps);
    run.actionMs = closedAt ? msBetween(clickDue, *closedAt) : -1;
    if (!closedAt)
        run.note = u"the window did not close"_s;
    if (sim.infoRequests() == 0)
        s.problems << u"silent: the watch never asked the detector"_s;
    return run;
}

std::optional<Run> runStalled(Setup &s)
{
    sim::DetectorSimProcess sim(s.simProgram, s.work.filePath(u"stalled-%1"_s.arg(++s.runNumber)));
    sim.setStateDir(QString());
    QString error;
    if (!sim.start({u"--stall-after-packets"_s, QString::number(kStallAfterPackets)}, &error)) {
        s.problems << u"stalled: "_s + error;
        return std::nullopt;
    }
    StartupOptions options;
    options.startupPauseMs = 0;
    options.port = sim.link();
    const auto dialogs = std::make_shared<Dialogs>(s.databaseFile);
    options.dialogs = dialogs;
    UpdaterWindows windows(options);
    TMainForm &form = windows.mainForm();
    Probe probe(&form);
    form.show();
    runLoop(50);
    form.link().watchTick();
    if (!form.link().isConnected()) {
        s.problems << u"stalled: the window did not identify the simulator"_s;
        return std::nullopt;
    }
    auto *button = form.findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s);
    probe.start();
    probe.mark();
    Floor floor;
    const Clock::time_point t0 = Clock::now();
    button->click();
    const Clock::time_point clicked = Clock::now();
    runLoop(kAfterStallMs);
    const Clock::time_point t1 = Clock::now();
    probe.stop();

    Run run;
    const auto gaps = gapsMs(probe.paints, t0, t1);
    run.longestGapMs = maximum(gaps);
    run.longestOwnGapMs = probe.longestOwnGapMs(t0, t1);
    run.floorGapMs = floor.longestGapMs(t0, t1);
    run.medianGapMs = median(gaps);
    run.longestAtMs = endOfLongest(gaps);
    run.actionMs = msBetween(t0, clicked);
    if (dialogs->boxes.isEmpty())
        s.problems << u"stalled: no failure box, status \"%1\""_s.arg(form.statusText());
    run.note = form.statusText();
    return run;
}

void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg
        && (message.contains(u"propagateSizeHints"_s) || message.contains(u"XDG_RUNTIME_DIR"_s)))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

void report(const char *name, const char *action, const std::vector<Run> &runs)
{
    std::vector<double> longest, own, floors, medians, actions;
    for (const Run &r : runs) {
        longest.push_back(r.longestGapMs);
        floors.push_back(r.floorGapMs);
        own.push_back(r.longestOwnGapMs);
        medians.push_back(r.medianGapMs);
        actions.push_back(r.actionMs);
    }
    std::printf("  %-8s longest gap between repaints     median %8.1f ms  max %8.1f ms  (typical gap %.1f ms)\n",
                name, median(longest), maximum(longest), median(medians));
    std::printf("  %-8s   less the waits for a CPU       median %8.1f ms  max %8.1f ms\n", "", median(own),
                maximum(own));
    std::printf("  %-8s   a bare 10 ms sleep loop beside  median %8.1f ms  max %8.1f ms\n", "", median(floors),
                maximum(floors));
    std::printf("  %-8s %-32s median %8.1f ms  max %8.1f ms\n", "", action, median(actions), maximum(actions));
    for (const Run &r : runs)
        std::printf("           run: gap %.1f ms (%.1f less CPU waits, ending %.0f ms in; sleep loop %.1f), %s %.1f ms%s%s\n",
                    r.longestGapMs, r.longestOwnGapMs, r.longestAtMs, r.floorGapMs, action, r.actionMs,
                    r.note.isEmpty() ? "" : ", ", r.note.toUtf8().constData());
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CorvaneApplication app(argc, argv);
    setUpApplication(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The longest time the main window goes without a repaint with a silent and with a stalled detector."_s);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Runs of each case (default 3)."_s, u"N"_s, u"3"_s);
    const QCommandLineOption binOption(u"bin"_s, u"Where corvane-detector-sim is (default: beside this program)."_s,
                                       u"DIR"_s);
    const QCommandLineOption casesOption(u"cases"_s, u"silent, stalled or both (default)."_s, u"LIST"_s,
                                         u"silent,stalled"_s);
    parser.addOptions({runsOption, binOption, casesOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const QStringList cases = parser.value(casesOption).split(u',', Qt::SkipEmptyParts);

    Setup s;
    // A write it measures goes into a history of the benchmark's own, not the user's.
    qputenv("XDG_STATE_HOME", QFile::encodeName(s.work.filePath(u"state"_s)));
    s.simProgram = (parser.isSet(binOption) ? parser.value(binOption) : QCoreApplication::applicationDirPath())
                   + u"/corvane-detector-sim"_s;
    s.databaseFile = s.work.filePath(u"database.bin"_s);
    {
        QFile file(s.databaseFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kDatabaseSize, 'd')) != kDatabaseSize) {
            std::fprintf(stderr, "bench-window: cannot write %s\n", qPrintable(s.databaseFile));
            return 1;
        }
    }

    std::printf("bench-window: the main window offscreen, a repaint asked for every %d ms, %d run(s) of each case\n",
                kProbeIntervalMs, runs);
    std::vector<Run> silent, stalled;
    for (int i = 0; i < runs; ++i) {
        if (cases.contains(u"silent"_s)) {
            if (const auto r = runSilent(s))
                silent.push_back(*r);
        }
        if (cases.contains(u"stalled"_s)) {
            if (const auto r = runStalled(s))
                stalled.push_back(*r);
        }
    }
    if (!silent.empty())
        report("silent", "Выход clicked to closed", silent);
    if (!stalled.empty())
        report("stalled", "the click took", stalled);
    std::printf("  goal: longest gap under 50 ms whatever the detector does. Load average %s. Where the\n"
                "  bare sleep loop beside the window shows gaps as long, they are the machine's (a busy or\n"
                "  virtual machine), not the window's.\n",
                loadAverage().constData());
    if (s.problems.isEmpty())
        return 0;
    std::printf("\n  BROKEN:\n");
    for (const QString &problem : s.problems)
        std::printf("  - %s\n", problem.toUtf8().constData());
    return 1;
}
