/*
 * Measures what another process costs over a span of time, by reading its counters from /proc
 * before and after and reporting the difference. The waits run a Qt event loop instead of
 * sleeping, so timers and process notifications in this program keep working meanwhile. A process
 * that cannot be read yields an empty optional, which measure turns into an error carrying the
 * program's output.
 */
#include "Measure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QDeadlineTimer>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace corvane::bench {

void say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

std::optional<CpuTime> cpuTime(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name may hold blanks; the fields after it are plain.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skipping ") " makes index 0 field 3, so fields 14 and 15 are indexes 11 and 12.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the man page, utime 14, stime 15.
    if (fields.size() < 13)
        return std::nullopt;
    CpuTime time;
    time.clockTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadTime thread;
        QFile schedstat(tasks.filePath(task) + u"/schedstat"_s);
        // A thread may end between the listing and this read; it is then left out.
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        thread.runNs = schedstat.readAll().split(' ').value(0).toLongLong();
        QFile status(tasks.filePath(task) + u"/status"_s);
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    thread.wakeUps = line.mid(24).trimmed().toLongLong();
        }
        // Keyed by thread id, so two snapshots can be matched thread by thread.
        time.threads.insert(task, thread);
    }
    return time;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested before the deadline, so it is checked at least once even with ms = 0. A
// wait can overrun by about one 50 ms step.
bool waitUntil(const std::function<bool()> &condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        runFor(50);
    }
    return true;
}

std::optional<Result> measure(Program &program, const QString &name, int seconds, QString *error)
{
    const auto before = cpuTime(program.pid());
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const auto after = cpuTime(program.pid());
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    if (!before || !after || !program.running()) {
        *error = u"the program ended during the span: %1"_s.arg(program.output());
        return std::nullopt;
    }
    Result result;
    result.name = name;
    result.seconds = elapsed;
    result.clockTicks = after->clockTicks - before->clockTicks;
    const ThreadTime done = after->since(*before);
    result.cpuMs = double(done.runNs) / 1e6;
    // Share of one processor: 50 ms over 10 s is 0.5. Several busy threads can exceed 100.
    result.percent = result.cpuMs / (elapsed * 1000.0) * 100.0;
    result.wakeUps = done.wakeUps;
    result.wakeUpsPerSecond = double(result.wakeUps) / elapsed;
    result.threads = int(after->threads.size());
    return result;
}

} // namespace corvane::bench
