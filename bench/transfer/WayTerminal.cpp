// 2. The terminal program: corvane-cli as a child process, and its front
// end's TransferBlock in-process.
#include "Bench.h"

#include "cli/TerminalFrontend.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/PortDiscovery.h"
#include "device/PosixSerialTransport.h"
#include "device/Transfer.h"
#include "trace/Trace.h"
#include "trace/TracingSerialTransport.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace corvane::bench {

namespace {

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

} // namespace

std::optional<ChildRun> runCli(Bench &b, bool load, bool measureMemory, bool traced)
{
    const QString what = (load ? u"corvane-cli load-db"_s : u"corvane-cli info"_s) + (traced ? u" --trace"_s : QString());
    const QString folder = b.runFolder((load ? u"cli-load"_s : u"cli-info"_s) + (measureMemory ? u"-rss"_s : QString())
                                       + (traced ? u"-trace"_s : QString()));
    sim::DetectorSimProcess sim(b.simProgram(), folder);
    if (!b.startSimulator(sim, what))
        return std::nullopt;
    QStringList args{u"--port"_s, sim.link()};
    if (traced)
        args << u"--trace"_s << folder + u"/trace.jsonl"_s;
    args << (load ? QStringList{u"load-db"_s, b.contentFile} : QStringList{u"info"_s});
    const std::optional<ChildRun> run = runChild(b, what, b.cliProgram(), args, folder, measureMemory);
    if (run && load && !b.verify(sim, what))
        return std::nullopt;
    return run;
}

// The terminal's transfer without its start-up and identifications: the
// same link, transport and front end as corvane-cli, timed around
// TransferBlock only.
std::optional<Measure> runCliInProcess(Bench &b, bool traced)
{
    const QString what = u"terminal front end, TransferBlock"_s + (traced ? u", traced"_s : QString());
    const QString folder = b.runFolder(traced ? u"cli-inprocess-trace"_s : u"cli-inprocess"_s);
    sim::DetectorSimProcess sim(b.simProgram(), folder);
    if (!b.startSimulator(sim, what))
        return std::nullopt;

    TransferResult result;
    Clock::time_point t0, t1;
    double cpu0 = 0.0, cpu1 = 0.0;
    int errors = 0;
    bool opened = false;
    {
        const StderrToFile redirect(folder + u"/stderr.txt"_s);
        TerminalFrontend frontend;
        QString why;
        std::unique_ptr<Trace> trace = traced ? Trace::start(folder + u"/trace.jsonl"_s, u"bench"_s, why) : nullptr;
        std::unique_ptr<SerialTransport> port = std::make_unique<PosixSerialTransport>();
        if (trace)
            port = std::make_unique<TracingSerialTransport>(std::move(port), *trace);
        DeviceLink link(frontend, std::make_unique<ConfiguredPortEnumerator>(sim.link()), std::move(port), QString(),
                        QCoreApplication::applicationFilePath());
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

} // namespace corvane::bench
