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

#include "BenchSimulator.h"
#include "Stats.h"

#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "app/TMainForm.h"
#include "app/WindowDialogs.h"
#include "cli/TerminalFrontend.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/DevicePacket.h"
#include "device/DeviceProtocol.h"
#include "device/PortDiscovery.h"
#include "device/PosixSerialTransport.h"
#include "device/Transfer.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::bench;

namespace {

constexpr qsizetype kContentSize = 3144704; // the largest database the program accepts
constexpr int kJournalWaitMs = 10000;
constexpr int kChildTimeoutMs = 120000;
constexpr int kTickIntervalMs = 10;

// Not compressible and not periodic, so that a shifted or repeated packet
// changes the digest.
QByteArray makeContent(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 56);
    }
    return bytes;
}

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

double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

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

    QString simProgram() const { return binDir + u"/corvane-detector-sim"_s; }
    QString cliProgram() const { return binDir + u"/corvane-cli"_s; }
    QString runFolder(const QString &what) { return work.filePath(u"%1-%2"_s.arg(++runNumber, 3, 10, QChar(u'0')).arg(what)); }

    void fail(const QString &what, const QString &why) { problems << what + u": "_s + why; }

    // The simulator's record of what arrived.
    bool verify(const BenchSimulator &sim, const QString &what)
    {
        const QString wrong = checkTransfer(sim.waitForTransfers(kJournalWaitMs), content.size(), sha256Hex);
        ++transfersChecked;
        if (wrong.isEmpty())
            return true;
        fail(what, wrong);
        return false;
    }

    std::optional<Measure> startFailed(const QString &what, const QString &error)
    {
        fail(what, u"simulator: "_s + error);
        return std::nullopt;
    }
};

// ---- 1. the bare loop -------------------------------------------------------

std::optional<Measure> runBare(Bench &b)
{
    const QString what = u"bare loop"_s;
    BenchSimulator sim(b.simProgram(), b.runFolder(u"bare"_s), b.simArgs);
    QString error;
    if (!sim.start(&error))
        return b.startFailed(what, error);

    PosixSerialTransport port;
    if (!port.open(sim.link()) || !port.configure()) {
        b.fail(what, u"cannot open and configure %1"_s.arg(sim.link()));
        return std::nullopt;
    }
    const char *data = b.content.constData();
    const qsizetype length = b.content.size();
    Frame frame;
    bool ok = true;

    const double cpu0 = threadCpuMs();
    const Clock::time_point t0 = Clock::now();
    std::uint32_t number = 1;
    for (qsizetype at = 0; at < length; at += proto::kPayloadSize, ++number) {
        const int count = int(qMin<qsizetype>(proto::kPayloadSize, length - at));
        makeDataPacket(frame, proto::kKindDatabase, 0x00, number, data + at, count);
        if (!port.writeFrame(frame.data(), proto::kFrameSize)) {
            ok = false;
            break;
        }
    }
    const Frame closing = makeClosingPacket(proto::kKindDatabase, std::uint32_t(length));
    ok = port.writeFrame(closing.data(), proto::kFrameSize) && ok;
    const Clock::time_point t1 = Clock::now();
    const double cpu1 = threadCpuMs();

    // The detector answers only once it has taken in everything before the
    // request (the simulator also hashes and journals the image first).
    const DevicePacket request = makeInfoRequest();
    std::array<char, proto::kFrameSize> answer{};
    const bool answered = ok && port.writeFrame(request.data(), request.size())
                          && port.read(answer.data(), proto::kInfoAnswerSize, 5000) == proto::kInfoAnswerSize;
    const Clock::time_point t2 = Clock::now();
    port.close();

    if (!ok) {
        b.fail(what, u"a write failed"_s);
        return std::nullopt;
    }
    if (!answered) {
        b.fail(what, u"no answer to the identification after the transfer"_s);
        return std::nullopt;
    }
    if (!b.verify(sim, what))
        return std::nullopt;
    return Measure{msBetween(t0, t1), cpu1 - cpu0, msBetween(t1, t2)};
}

// ---- 2. the terminal program ------------------------------------------------

struct ChildRun
{
    Measure time;
    double peakMiB = -1.0; // memory runs only
};

constexpr const char *kTimeProgram = "/usr/bin/time";

// Runs `program args` with standard input from /dev/null and its output in
// files, timing it from just before the spawn to its reaping.
//
// With `measureMemory` it runs under /usr/bin/time, whose %M is the child's
// peak RSS. Our own wait4() cannot tell: posix_spawn shares this process's
// memory until the exec, and the kernel carries that high-water mark (tens of
// MiB here, the window included) into the child's ru_maxrss. Those runs are
// not timed.
std::optional<ChildRun> runChild(Bench &b, const QString &what, const QString &program, const QStringList &args,
                                 const QString &folder, bool measureMemory)
{
    const QString rssPath = folder + u"/peak-rss-kib.txt"_s;
    QList<QByteArray> argBytes;
    if (measureMemory)
        argBytes << kTimeProgram << "-f" << "%M" << "-o" << QFile::encodeName(rssPath);
    argBytes << QFile::encodeName(program);
    for (const QString &arg : args)
        argBytes << QFile::encodeName(arg);
    std::vector<char *> argv;
    for (QByteArray &arg : argBytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray outPath = QFile::encodeName(folder + u"/stdout.txt"_s);
    const QByteArray errPath = QFile::encodeName(folder + u"/stderr.txt"_s);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = -1;
    const Clock::time_point t0 = Clock::now();
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        b.fail(what, u"cannot start %1: %2"_s.arg(QFile::decodeName(argv[0]), QString::fromLocal8Bit(std::strerror(spawned))));
        return std::nullopt;
    }
    // A pidfd becomes readable when the child ends, so the wait has a
    // time-out without polling on a clock. Through syscall(): glibc 2.36's
    // <sys/pidfd.h> lacks C linkage for C++.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&pfd, 1, kChildTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            b.fail(what, u"did not end within %1 s; killed"_s.arg(kChildTimeoutMs / 1000));
        }
    }
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
        reaped = ::wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    const Clock::time_point t1 = Clock::now();

    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile err(QFile::decodeName(errPath));
        err.open(QIODevice::ReadOnly);
        b.fail(what, u"ended with status %1: %2"_s.arg(status).arg(QString::fromLocal8Bit(err.readAll()).trimmed()));
        return std::nullopt;
    }
    ChildRun run;
    run.time.ms = msBetween(t0, t1);
    // CPU time is the child's own (ru_maxrss is not, see above).
    run.time.cpuMs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0
                     + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
    if (measureMemory) {
        QFile rss(rssPath);
        bool ok = false;
        const double kib = rss.open(QIODevice::ReadOnly) ? rss.readAll().trimmed().toDouble(&ok) : 0.0;
        if (!ok) {
            b.fail(what, u"no peak RSS from %1"_s.arg(QString::fromLatin1(kTimeProgram)));
            return std::nullopt;
        }
        run.peakMiB = kib / 1024.0;
    }
    return run;
}

std::optional<ChildRun> runCli(Bench &b, bool load, bool measureMemory = false)
{
    const QString what = load ? u"corvane-cli load-db"_s : u"corvane-cli info"_s;
    const QString folder = b.runFolder((load ? u"cli-load"_s : u"cli-info"_s) + (measureMemory ? u"-rss"_s : QString()));
    BenchSimulator sim(b.simProgram(), folder, b.simArgs);
    QString error;
    if (!sim.start(&error)) {
        b.startFailed(what, error);
        return std::nullopt;
    }
    QStringList args{u"--port"_s, sim.link()};
    args << (load ? QStringList{u"load-db"_s, b.contentFile} : QStringList{u"info"_s});
    const std::optional<ChildRun> run = runChild(b, what, b.cliProgram(), args, folder, measureMemory);
    if (run && load && !b.verify(sim, what))
        return std::nullopt;
    return run;
}

// Standard error goes to a file while the terminal front end runs in this
// process, as it does for the child: plain progress lines, no tty bar.
class StderrToFile
{
public:
    explicit StderrToFile(const QString &path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    StderrToFile(const StderrToFile &) = delete;
    StderrToFile &operator=(const StderrToFile &) = delete;

private:
    int m_saved = -1;
};

// The terminal's transfer without its start-up and identifications: the
// same link, transport and front end as corvane-cli, timed around
// TransferBlock only.
std::optional<Measure> runCliInProcess(Bench &b)
{
    const QString what = u"terminal front end, TransferBlock"_s;
    const QString folder = b.runFolder(u"cli-inprocess"_s);
    BenchSimulator sim(b.simProgram(), folder, b.simArgs);
    QString error;
    if (!sim.start(&error))
        return b.startFailed(what, error);

    TransferResult result;
    Clock::time_point t0, t1;
    double cpu0 = 0.0, cpu1 = 0.0;
    int errors = 0;
    bool opened = false;
    {
        const StderrToFile redirect(folder + u"/stderr.txt"_s);
        TerminalFrontend frontend;
        DeviceLink link(frontend, std::make_unique<ConfiguredPortEnumerator>(sim.link()),
                        std::make_unique<PosixSerialTransport>(), QString(), QCoreApplication::applicationFilePath());
        opened = link.FindDevicePort() && link.OpenComPort();
        if (opened) {
            link.ConfigureComPort();
            const ContentFileKind &kind = databaseFileKind();
            cpu0 = threadCpuMs();
            t0 = Clock::now();
            result = TransferBlock(link.transport(), frontend, b.content, kind.kindLetter, 0x00, kind.dataFailureText);
            t1 = Clock::now();
            cpu1 = threadCpuMs();
            link.transport().close();
        }
        errors = frontend.errorCount();
    }
    if (!opened || !result.data || !result.closing || errors != 0) {
        b.fail(what, u"opened %1, data %2, closing %3, %4 error boxes"_s.arg(opened).arg(result.data).arg(result.closing).arg(errors));
        return std::nullopt;
    }
    if (!b.verify(sim, what))
        return std::nullopt;
    return Measure{msBetween(t0, t1), cpu1 - cpu0};
}

// ---- 3. the window ----------------------------------------------------------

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
        boxes << caption + u": "_s + text;
    }
    bool askYesNo(const QString &, const QString &) override { return false; }
    QString getOpenFileName(QWidget *) override { return m_file; }

    QStringList boxes;

private:
    QString m_file;
};

// When the window showed signs of life: repaints of the progress bar,
// update requests of the window, and ticks of a 10 ms timer (which only fire
// when someone runs the event loop).
class LifeSigns : public QObject
{
public:
    LifeSigns(QWidget *window, QWidget *bar)
        : m_window(window)
        , m_bar(bar)
    {
        m_window->installEventFilter(this);
        m_bar->installEventFilter(this);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { ticks.push_back(Clock::now()); });
    }
    ~LifeSigns() override
    {
        m_window->removeEventFilter(this);
        m_bar->removeEventFilter(this);
    }

    void start()
    {
        paints.reserve(4096);
        updates.reserve(4096);
        ticks.reserve(4096);
        m_recording = true;
        m_timer.start();
    }
    void stop()
    {
        m_recording = false;
        m_timer.stop();
    }

    std::vector<Clock::time_point> paints;
    std::vector<Clock::time_point> updates;
    std::vector<Clock::time_point> ticks;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_recording) {
            if (watched == m_bar && event->type() == QEvent::Paint)
                paints.push_back(Clock::now());
            else if (watched == m_window && event->type() == QEvent::UpdateRequest)
                updates.push_back(Clock::now());
        }
        return false;
    }

private:
    QWidget *m_window;
    QWidget *m_bar;
    QTimer m_timer;
    bool m_recording = false;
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

QByteArray gapList(const std::vector<double> &gaps)
{
    QByteArray text;
    for (const double gap : gaps)
        text += QByteArray::number(gap, 'f', 1) + ' ';
    return text;
}

// Lets the window run its event loop for a while, sleeping in it rather
// than spinning, so that the next measurement starts from a quiet machine.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// viaButton: the whole "load database from file" click (open, read, transfer,
// identify); else TransferBlock alone on the port opened as the flow does.
std::optional<WindowRun> runWindow(Bench &b, bool viaButton)
{
    const QString what = viaButton ? u"window, button"_s : u"window, TransferBlock"_s;
    BenchSimulator sim(b.simProgram(), b.runFolder(viaButton ? u"window-button"_s : u"window-transfer"_s), b.simArgs);
    QString error;
    if (!sim.start(&error)) {
        b.startFailed(what, error);
        return std::nullopt;
    }

    const auto dialogs = std::make_shared<BenchDialogs>(b.contentFile);
    StartupOptions options;
    options.startupPauseMs = 0;
    options.port = sim.link();
    options.dialogs = dialogs;
    UpdaterWindows windows(options);
    TMainForm &form = windows.mainForm();
    form.show();
    settle(50);
    // What the watch's first tick does; the content buttons come alive.
    form.link().watchTick();
    if (!form.link().isConnected()) {
        b.fail(what, u"the window did not identify the simulator"_s);
        return std::nullopt;
    }
    settle(50);

    auto *bar = form.findChild<QProgressBar *>(u"ProgressBar"_s);
    auto *button = form.findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s);
    if (!bar || !button || !button->isEnabled()) {
        b.fail(what, u"no ProgressBar or no enabled bbtnLoadBaseGPS"_s);
        return std::nullopt;
    }
    LifeSigns signs(&form, bar);
    Clock::time_point t0, t1;
    double cpu0 = 0.0, cpu1 = 0.0;
    bool ok = true;
    const ContentFileKind &kind = databaseFileKind();
    if (viaButton) {
        signs.start();
        cpu0 = threadCpuMs();
        t0 = Clock::now();
        button->click();
        t1 = Clock::now();
        cpu1 = threadCpuMs();
        signs.stop();
        ok = form.statusText() == kind.successStatus;
    } else {
        if (!form.link().OpenComPort()) {
            b.fail(what, u"cannot open the port"_s);
            return std::nullopt;
        }
        form.link().ConfigureComPort();
        signs.start();
        cpu0 = threadCpuMs();
        t0 = Clock::now();
        const TransferResult result =
            TransferBlock(form.link().transport(), form, b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        cpu1 = threadCpuMs();
        signs.stop();
        form.link().transport().close();
        ok = result.data && result.closing;
    }
    if (!ok || !dialogs->boxes.isEmpty()) {
        b.fail(what, u"status \"%1\", boxes: %2"_s.arg(form.statusText(), dialogs->boxes.join(u" | "_s)));
        return std::nullopt;
    }
    if (!b.verify(sim, what))
        return std::nullopt;

    WindowRun run;
    run.time = Measure{msBetween(t0, t1), cpu1 - cpu0};
    run.paintGapMs = longestGapMs(signs.paints, t0, t1);
    run.tickGapMs = longestGapMs(signs.ticks, t0, t1);
    run.updateGapMs = longestGapMs(signs.updates, t0, t1);
    run.paints = int(signs.paints.size());
    run.ticks = int(signs.ticks.size());
    run.updates = int(signs.updates.size());
    run.timeline = "    ticks   " + gapList(gapsMs(signs.ticks, t0, t1)) + "\n    repaints " + gapList(gapsMs(signs.paints, t0, t1))
                   + "\n";
    return run;
}

// ---- the same three without the kernel and the simulator -------------------

// A port that takes a fixed time per frame, spent on this CPU as a write(2)
// to a pty is, and that nothing else on the machine slows down more for one
// way than for another. With the bare loop's own time per frame it shows
// what the layers above the port add, with little of the noise of the real
// runs.
class PacedTransport : public SerialTransport
{
public:
    explicit PacedTransport(double nsPerFrame)
        : m_perFrame(std::chrono::nanoseconds(qint64(nsPerFrame)))
    {
    }
    bool open(const QString &) override { return true; }
    bool configure() override { return true; }
    bool writeFrame(const char *data, int size) override
    {
        const Clock::time_point until = Clock::now() + m_perFrame;
        m_check += data[size - 1]; // the frame is read, as write(2) would
        while (Clock::now() < until) {
        }
        return true;
    }
    qint64 read(char *, qint64, int) override { return 0; }
    void close() override {}
    bool isOpen() const override { return true; }

private:
    Clock::duration m_perFrame;
    unsigned char m_check = 0;
};

enum class ModelWay { Bare, Terminal, Window };

double runModel(Bench &b, ModelWay way, double nsPerFrame, const QString &folder)
{
    PacedTransport port(nsPerFrame);
    const ContentFileKind &kind = databaseFileKind();
    Clock::time_point t0, t1;
    switch (way) {
    case ModelWay::Bare: {
        Frame frame;
        std::uint32_t number = 1;
        t0 = Clock::now();
        for (qsizetype at = 0; at < b.content.size(); at += proto::kPayloadSize, ++number) {
            makeDataPacket(frame, proto::kKindDatabase, 0x00, number, b.content.constData() + at,
                           int(qMin<qsizetype>(proto::kPayloadSize, b.content.size() - at)));
            port.writeFrame(frame.data(), proto::kFrameSize);
        }
        const Frame closing = makeClosingPacket(proto::kKindDatabase, std::uint32_t(b.content.size()));
        port.writeFrame(closing.data(), proto::kFrameSize);
        t1 = Clock::now();
        break;
    }
    case ModelWay::Terminal: {
        QDir().mkpath(folder);
        const StderrToFile redirect(folder + u"/stderr.txt"_s);
        TerminalFrontend frontend;
        t0 = Clock::now();
        TransferBlock(port, frontend, b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        break;
    }
    case ModelWay::Window: {
        StartupOptions options;
        options.startupPauseMs = 0;
        options.port = folder + u"/no-port"_s;
        options.dialogs = std::make_shared<BenchDialogs>(b.contentFile);
        UpdaterWindows windows(options);
        windows.mainForm().show();
        settle(50);
        t0 = Clock::now();
        TransferBlock(port, windows.mainForm(), b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        break;
    }
    }
    return msBetween(t0, t1);
}

// ---- report -----------------------------------------------------------------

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

// The median of this way's time over the bare loop's in the same round:
// both ran within a second or so, so a slow spell of the machine tends to
// hit both.
double pairedRatio(const Series &s, const Series &bare)
{
    std::vector<double> ratios;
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
    if (showRate && s.transferOnly)
        std::snprintf(rate, sizeof rate, "%8.2f", double(bytes) / (1024.0 * 1024.0) / (med / 1000.0));
    std::printf("  %-38s %9.1f %9.1f %9.1f %8s %8.3f %8.3f\n", label.constData(), med, lo, maximum(values), rate,
                bareMedian > 0 ? med / bareMedian : 0.0, bareMin > 0 ? lo / bareMin : 0.0);
}

void printTable(const char *title, const QList<const Series *> &all, bool cpu, qint64 bytes)
{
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
    if (s.ms.empty() || bare.ms.empty()) {
        std::printf("  %-52s    n/a  (not measured)\n", what);
        return;
    }
    const double ratio = median(s.ms) / median(bare.ms);
    const double bareCpu = median(bare.cpuMs);
    char cpuRatio[16] = "     -";
    if (bareCpu > 0)
        std::snprintf(cpuRatio, sizeof cpuRatio, "%6.3f", median(s.cpuMs) / bareCpu);
    const bool also = std::strncmp(what, "  ", 2) == 0;
    std::printf("  %-52s %6.3f  %-6s  %6.3f  %s\n", what, ratio,
                also ? (ratio <= limit ? "(pass)" : "(over)") : (ratio <= limit ? "PASS" : "FAIL"),
                pairedRatio(s, bare), cpuRatio);
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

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
        u"ways"_s, u"Only these ways, comma-separated: bare, cli, info, terminal, window, button, model (default: "
                   u"all; model is left out with --rate). For profiling one of them."_s,
        u"LIST"_s);
    parser.addOptions({runsOption, warmupOption, keepOption, binOption, waysOption, verboseOption, rateOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const int warmups = qMax(0, parser.value(warmupOption).toInt());
    const QStringList wayNames{u"bare"_s, u"cli"_s, u"info"_s, u"terminal"_s, u"window"_s, u"button"_s, u"model"_s};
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
    const QList<const Series *> all{&bare, &cliWhole, &cliInfo, &cliMinusInfo, &cliMinusWait, &cliInProcess, &windowTransfer,
                                    &windowButton};
    std::vector<double> loadRss, infoRss, answerWaits;
    QByteArray timelines;
    std::vector<double> paintGaps, tickGaps, updateGaps, paintCounts, tickCounts, updateCounts;
    std::vector<double> buttonPaintGaps, buttonTickGaps;

    for (int round = -warmups; round < runs; ++round) {
        const bool measured = round >= 0;
        if (progressShown)
            std::fprintf(stderr, "\r%s %d/%d ", measured ? "run" : "warm-up",
                         measured ? round + 1 : round + warmups + 1, measured ? runs : warmups);
        std::optional<Measure> bareRun, inProcess;
        std::optional<ChildRun> load, info;
        std::optional<WindowRun> window, button;
        const std::array<std::function<void()>, 6> ways{
            [&] { bareRun = runBare(b); },
            [&] { load = runCli(b, true); },
            [&] { info = runCli(b, false); },
            [&] { inProcess = runCliInProcess(b); },
            [&] { window = runWindow(b, false); },
            [&] { button = runWindow(b, true); },
        };
        // The ways take turns, each round starting with the next one, so that
        // a busy spell of the machine does not always land on the same way.
        const std::size_t first = std::size_t(round + warmups) % ways.size();
        for (std::size_t i = 0; i < ways.size(); ++i) {
            const std::size_t way = (first + i) % ways.size();
            if (chosenWays.contains(wayNames.at(qsizetype(way))))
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
    // Paced at a real detector's rate the model would spin for minutes to
    // show a ratio of one.
    const bool model = chosenWays.contains(u"model"_s) && !parser.isSet(rateOption);
    for (int round = 0; model && round < runs; ++round) {
        if (progressShown)
            std::fprintf(stderr, "\rmodel %d/%d ", round + 1, runs);
        const QString folder = b.runFolder(u"model"_s);
        for (int i = 0; i < 3; ++i) {
            switch ((round + i) % 3) {
            case 0:
                modelBare.add({runModel(b, ModelWay::Bare, nsPerFrame, folder), 0.0}, round);
                break;
            case 1:
                modelTerminal.add({runModel(b, ModelWay::Terminal, nsPerFrame, folder), 0.0}, round);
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
        printTable("wall time (ms)", {&modelBare, &modelTerminal, &modelWindow}, false, kContentSize);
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
