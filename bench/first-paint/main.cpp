// bench-first-paint: how long after its start corvane-updater has drawn its
// window, as a person at the screen sees it. On X11 another client of the X
// server (this program) watches for the window through the DAMAGE extension:
// the first drawing into a window of the new process that reaches the server
// is the first paint. On Wayland (--wayland, in a running sway: WAYLAND_DISPLAY
// and SWAYSOCK) it listens to sway's window events: sway maps a window when
// its first frame is committed, so the window's "new" event is its first
// paint. It needs the display server (scripts/bench runs it under Xvfb, or
// sway's headless backend), starts the window N times (5 by default), each
// with a home, settings and
// runtime folder of its own and no detector, and ends each run once the
// window has painted. As on a desktop, a session bus runs (a private
// dbus-daemon); --no-bus leaves it out, and then Qt's own start-up (its
// platform theme, its accessibility bridge) has libdbus start one through
// dbus-launch, which costs tens of milliseconds more.
//
// Goal: the first paint at most 200 ms after the start.

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr double kGoalMs = 200;
constexpr int kGiveUpMs = 20000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

struct Run
{
    double mappedMs = -1;
    double paintedMs = -1;
    double cpuMs = -1; // processor time of the window's threads up to its first paint
};

// Processor time of a process's live threads so far (schedstat): on a busy
// machine the wall time swells with the waits for a processor, this does not.
double cpuMsOf(qint64 pid)
{
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    qint64 ns = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + u"/schedstat"_s);
        if (schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return double(ns) / 1e6;
}

class Observer
{
public:
    ~Observer()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    bool open(QString *error)
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (!m_conn || xcb_connection_has_error(m_conn)) {
            *error = u"no X server (DISPLAY=%1)"_s.arg(qEnvironmentVariable("DISPLAY"));
            return false;
        }
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present) {
            *error = u"the X server has no DAMAGE extension"_s;
            return false;
        }
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        xcb_damage_query_version_reply_t *version =
            xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr);
        std::free(version);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
        return true;
    }

    // Starts the program and waits for its first paint.
    std::optional<Run> measure(const QString &program, const QProcessEnvironment &env, QString *error)
    {
        drain();
        QProcess window;
        window.setProcessEnvironment(env);
        window.setProgram(program);
        window.setStandardInputFile(QProcess::nullDevice());
        window.setProcessChannelMode(QProcess::MergedChannels);
        const Clock::time_point start = Clock::now();
        window.start();
        Run run;
        std::vector<xcb_damage_damage_t> damages;
        std::vector<xcb_window_t> mapped;
        while (run.paintedMs < 0 && msSince(start) < kGiveUpMs) {
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&fd, 1, 50);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    // Watched from its creation: nothing drawn into it is missed.
                    const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                    const xcb_damage_damage_t damage = xcb_generate_id(m_conn);
                    xcb_damage_create(m_conn, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    damages.push_back(damage);
                    xcb_flush(m_conn);
                } else if (type == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    mapped.push_back(map->window);
                    if (run.mappedMs < 0)
                        run.mappedMs = msSince(start);
                } else if (type == m_damageEvent) {
                    const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                    if (std::find(mapped.begin(), mapped.end(), notify->drawable) != mapped.end()
                        && run.paintedMs < 0) {
                        run.paintedMs = msSince(start);
                        run.cpuMs = cpuMsOf(window.processId());
                    }
                }
                std::free(event);
            }
            if (window.state() == QProcess::NotRunning && run.paintedMs < 0) {
                *error = u"the window ended before it painted: %1"_s.arg(QString::fromLocal8Bit(window.readAll()));
                break;
            }
        }
        for (const xcb_damage_damage_t damage : damages)
            xcb_damage_destroy(m_conn, damage);
        xcb_flush(m_conn);
        window.terminate();
        if (!window.waitForFinished(5000)) {
            window.kill();
            window.waitForFinished(5000);
        }
        if (run.paintedMs < 0) {
            if (error->isEmpty())
                *error = u"no paint within %1 ms"_s.arg(kGiveUpMs);
            return std::nullopt;
        }
        return run;
    }

private:
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn))
            std::free(event);
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
};

// The same on Wayland, through sway's IPC: a window's "new" event comes once
// sway has mapped it, which it does on the window's first committed frame.
class SwayObserver
{
public:
    bool open(QString *error)
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SWAYSOCK")) {
            *error = u"no sway session (WAYLAND_DISPLAY, SWAYSOCK)"_s;
            return false;
        }
        return true;
    }

    std::optional<Run> measure(const QString &program, const QProcessEnvironment &env, QString *error)
    {
        // Listening before the window starts: no event is missed. sway
        // sends a first "tick" event at once to whoever subscribes to them,
        // which says the subscription holds.
        QProcess events;
        events.start(u"swaymsg"_s, {u"-m"_s, u"-r"_s, u"-t"_s, u"subscribe"_s, u"[\"window\", \"tick\"]"_s});
        if (!events.waitForStarted(5000) || !events.waitForReadyRead(5000)) {
            *error = u"swaymsg does not subscribe to sway's events"_s;
            return std::nullopt;
        }
        events.readAll(); // the first tick
        QProcess window;
        window.setProcessEnvironment(env);
        window.setProgram(program);
        window.setStandardInputFile(QProcess::nullDevice());
        window.setProcessChannelMode(QProcess::MergedChannels);
        const Clock::time_point start = Clock::now();
        window.start();
        Run run;
        QByteArray pending;
        while (run.paintedMs < 0 && msSince(start) < kGiveUpMs) {
            events.waitForReadyRead(50);
            // One JSON object per event, over one line or several: whole
            // once it parses.
            while (events.canReadLine()) {
                pending += events.readLine();
                QJsonParseError parsed{};
                const QJsonObject event = QJsonDocument::fromJson(pending, &parsed).object();
                if (parsed.error != QJsonParseError::NoError)
                    continue;
                pending.clear();
                if (event.value(u"change"_s).toString() == u"new"_s
                    && event.value(u"container"_s).toObject().value(u"pid"_s).toInteger() == window.processId()) {
                    run.mappedMs = run.paintedMs = msSince(start);
                    run.cpuMs = cpuMsOf(window.processId());
                }
            }
            if (window.state() == QProcess::NotRunning && run.paintedMs < 0) {
                *error = u"the window ended before it painted: %1"_s.arg(QString::fromLocal8Bit(window.readAll()));
                break;
            }
        }
        events.kill();
        events.waitForFinished(5000);
        window.terminate();
        if (!window.waitForFinished(5000)) {
            window.kill();
            window.waitForFinished(5000);
        }
        if (run.paintedMs < 0) {
            if (error->isEmpty())
                *error = u"no paint within %1 ms"_s.arg(kGiveUpMs);
            return std::nullopt;
        }
        return run;
    }
};

// A session bus of the run's own.
class Bus
{
public:
    ~Bus()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QString start(const QString &folder)
    {
        QDir().mkpath(folder);
        m_process.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s,
                                           u"--address=unix:dir="_s + folder});
        if (!m_process.waitForStarted(5000))
            return {};
        const QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(50);
        return QString::fromLocal8Bit(m_process.readLine().trimmed());
    }

private:
    QProcess m_process;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Time from the start of corvane-updater to the first paint of its window, under an X server\n"
        u"or (--wayland) in sway. Goal: at most 200 ms."_s);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Starts to time (default 5)."_s, u"N"_s, u"5"_s);
    const QCommandLineOption programOption(u"program"_s, u"The window program (default: beside this benchmark)."_s,
                                           u"PATH"_s, QCoreApplication::applicationDirPath() + u"/corvane-updater"_s);
    const QCommandLineOption noBusOption(u"no-bus"_s, u"Start the window with no session bus."_s);
    const QCommandLineOption waylandOption(u"wayland"_s, u"In the running sway session, on Qt's Wayland plugin."_s);
    parser.addOptions({runsOption, programOption, noBusOption, waylandOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const bool wayland = parser.isSet(waylandOption);

    Observer x11;
    SwayObserver sway;
    QString error;
    if (!(wayland ? sway.open(&error) : x11.open(&error))) {
        std::fprintf(stderr, "bench-first-paint: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir folder;
    Bus bus;
    QString busAddress;
    if (!parser.isSet(noBusOption)) {
        busAddress = bus.start(folder.filePath(u"bus"_s));
        if (busAddress.isEmpty()) {
            std::fprintf(stderr, "bench-first-paint: no session bus (dbus-daemon)\n");
            return 1;
        }
    }
    std::printf("bench-first-paint: %s, %d start(s), %s, no detector, %s\n", qPrintable(parser.value(programOption)),
                runs, wayland ? "Wayland (sway)" : "X11", busAddress.isEmpty() ? "no session bus" : "a session bus");
    std::printf("  run   mapped ms   first paint ms   its CPU ms\n");
    std::vector<double> painted;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A home of its own: no instance of the person's holds the lock, no
        // setting of theirs is read.
        for (const QString &name : {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_RUNTIME_DIR"_s, u"XDG_DATA_HOME"_s, u"XDG_STATE_HOME"_s}) {
            const QString path = folder.filePath(u"run%1/%2"_s.arg(i).arg(name.toLower()));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(name, path);
        }
        env.remove(u"CORVANE_PORT"_s);
        env.insert(u"CORVANE_SERVER"_s, u"http://127.0.0.1:9"_s);
        if (busAddress.isEmpty())
            env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        else
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        env.insert(u"QT_QPA_PLATFORM"_s, wayland ? u"wayland"_s : u"xcb"_s);
        // The compositor's socket lies in the session's runtime folder, not
        // in the run's own: named by its whole path.
        const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (wayland && !waylandDisplay.startsWith(u'/'))
            env.insert(u"WAYLAND_DISPLAY"_s, qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + waylandDisplay);
        const auto run = wayland ? sway.measure(parser.value(programOption), env, &error)
                                 : x11.measure(parser.value(programOption), env, &error);
        if (!run) {
            std::fprintf(stderr, "bench-first-paint: run %d: %s\n", i + 1, qPrintable(error));
            return 1;
        }
        std::printf("  %3d   %9.1f   %14.1f   %10.1f\n", i + 1, run->mappedMs, run->paintedMs, run->cpuMs);
        painted.push_back(run->paintedMs);
        cpu.push_back(run->cpuMs);
    }
    const double med = median(painted);
    std::printf("  the window's processor time up to it: median %.1f ms\n", median(cpu));
    std::printf("  first paint: median %.1f ms, min %.1f ms, max %.1f ms; goal at most %.0f ms: %s\n", med,
                *std::min_element(painted.begin(), painted.end()), *std::max_element(painted.begin(), painted.end()),
                kGoalMs, med <= kGoalMs ? "met" : "NOT met");
    return 0;
}
