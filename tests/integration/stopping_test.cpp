// The rule for stopping, in both front ends, against the detector simulator
// and the reference server: before the first byte goes to the detector an
// operation ends at once and writes nothing; from that byte to the closing
// packet nothing cuts it off, and a signal is carried out afterwards.
#include "CliRunner.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "common/StopSignals.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// A download that would take minutes: one byte every 20 ms.
const QString kTrickle = u"trickle=20@v1"_s;

// A name whose lookup takes 8 s (libcorvane-slow-lookup.so, preloaded into
// the program under test); the mark file says when the lookup began and
// whether it ended.
constexpr char kSlowHost[] = "slow-lookup.invalid";

class SlowLookup
{
public:
    QString mark() const { return m_dir.filePath(u"lookup.mark"_s); }
    bool began() const { return said().contains("lookup begins"); }
    bool ended() const { return said().contains("lookup ends"); }
    QString base(const SimulatedServer &server) const
    {
        return u"http://%1:%2"_s.arg(QString::fromLatin1(kSlowHost)).arg(QUrl(server.base()).port());
    }
    CliRunner &into(CliRunner &runner) const
    {
        for (const auto &[name, value] : environment())
            runner.set(name, value);
        return runner;
    }
    QList<QPair<QString, QString>> environment() const
    {
        QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        // Under AddressSanitizer its runtime must otherwise come first.
        asan += asan.isEmpty() ? u"verify_asan_link_order=0"_s : u":verify_asan_link_order=0"_s;
        return {{u"LD_PRELOAD"_s, binPath("libcorvane-slow-lookup.so")},
                {u"CORVANE_SLOW_LOOKUP_HOST"_s, QString::fromLatin1(kSlowHost)},
                {u"CORVANE_SLOW_LOOKUP_MS"_s, u"8000"_s},
                {u"CORVANE_SLOW_LOOKUP_MARK"_s, mark()},
                {u"ASAN_OPTIONS"_s, asan}};
    }

private:
    QByteArray said() const
    {
        QFile file(mark());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
};

// A stop in the middle of a name lookup that takes 8 s ends the program
// before the lookup does: it is not held up by the resolver.
// Wake-ups of all the threads of a process so far (voluntary context
// switches): what a wait that polls runs up while nothing happens.
qint64 wakeUpsOf(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLongLong();
        }
    }
    return total;
}

// The terminal's Yes/No question (reset-login without --yes) sleeps until a
// line is typed or a signal comes: nothing wakes it on a period. "n" and
// Ctrl-C are both a no: nothing is sent.
TEST(StoppingTheTerminal, TheQuestionSleepsUntilAnAnswerOrASignal)
{
    struct Row
    {
        const char *name;
        QByteArray typed;
        int signal;
    };
    const Row rows[] = {{"typed no", "n\n", 0}, {"Ctrl-C", {}, SIGINT}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const auto closePty = qScopeGuard([&] {
            ::close(master);
            ::close(slave);
        });
        QTemporaryDir home;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        cli.setProcessEnvironment(env);
        cli.setStandardInputFile(QString::fromLocal8Bit(::ttyname(slave)));
        cli.start(binPath("corvane-cli"), {u"--server"_s, u"http://127.0.0.1:9"_s, u"reset-login"_s});
        ASSERT_TRUE(waitFor([&] { return cli.readAllStandardError().contains("[y/N]") || cli.state() == QProcess::NotRunning; }))
            << "asked";
        ASSERT_EQ(cli.state(), QProcess::Running);
        // Settled at the question, then a second of nothing.
        waitFor([] { return false; }, 300);
        const qint64 before = wakeUpsOf(cli.processId());
        waitFor([] { return false; }, 1000);
        const qint64 woken = wakeUpsOf(cli.processId()) - before;
        EXPECT_LE(woken, 3) << "woke " << woken << " times in a second with nothing to do";
        if (row.signal)
            ::kill(pid_t(cli.processId()), row.signal);
        else
            ASSERT_EQ(::write(master, row.typed.constData(), size_t(row.typed.size())), row.typed.size());
        ASSERT_TRUE(waitFor([&] { return cli.state() == QProcess::NotRunning; }));
        EXPECT_FALSE(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0) << "declined";
    }
}

TEST(StoppingTheTerminal, SignalDuringASlowNameLookupEndsBeforeTheLookup)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    QTemporaryDir home;
    SlowLookup lookup;
    CliRunner runner;
    runner.set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
        .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
        .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
        .timeout(60000)
        .then([&lookup](const CliRun &) { return lookup.began(); }, SIGINT);
    const CliRun run = lookup.into(runner).run({u"--server"_s, lookup.base(server), u"reset-login"_s, u"--yes"_s});
    const bool lookupEnded = lookup.ended();
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.stepsReached, 1) << run.err.toStdString();
    EXPECT_FALSE(lookupEnded) << "the program waited for the lookup";
    EXPECT_TRUE(run.bySignal) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(Session::cancelledStatusText())) << run.err.toStdString();
    EXPECT_TRUE(server.journal().isEmpty()) << "nothing reached the server";
}

// The same for the window, stopped by a signal while its check on connect
// looks up the server's name.
TEST(StoppingTheWindowProgram, SignalDuringTheChecksSlowNameLookupEndsBeforeTheLookup)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    QTemporaryDir home;
    SlowLookup lookup;
    CliRunner runner("corvane-updater");
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        runner.set(QString::fromLatin1(name), folder);
    }
    runner.set(u"CORVANE_PORT"_s, sim.link())
        .set(u"CORVANE_SERVER"_s, lookup.base(server))
        .set(u"QT_QPA_PLATFORM"_s, u"offscreen"_s)
        .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
        .timeout(60000)
        .then([&lookup](const CliRun &) { return lookup.began(); }, SIGTERM);
    const CliRun run = lookup.into(runner).run({});
    const bool lookupEnded = lookup.ended();
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.stepsReached, 1) << run.err.toStdString();
    EXPECT_FALSE(lookupEnded) << "the window waited for the lookup";
    EXPECT_TRUE(run.bySignal) << run.err.toStdString();
    EXPECT_TRUE(server.journal().isEmpty()) << "nothing reached the server";
}

// A signal that comes before there is anything to stop (here while the
// feedback message is still being read from a pipe) stops the operation
// that follows: nothing reaches the server, and the status says so.
TEST(StoppingTheTerminal, SignalBeforeAnyOperationStopsTheNextOne)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    QTemporaryDir home;
    const QString message = home.filePath(u"message"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(message).constData(), 0600), 0);
    int writer = -1;
    const auto closeWriter = qScopeGuard([&writer] {
        if (writer >= 0)
            ::close(writer);
    });
    const CliRun run =
        CliRunner()
            .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
            .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
            .timeout(60000)
            // The program reads the message: it runs, and nothing has started.
            .then(
                [&](const CliRun &) {
                    writer = ::open(QFile::encodeName(message).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    return writer >= 0;
                },
                SIGTERM)
            .then(
                [&](const CliRun &) {
                    const QByteArray text = "Сообщение о работе прибора";
                    (void)!::write(writer, text.constData(), size_t(text.size()));
                    ::close(writer);
                    writer = -1;
                    return true;
                },
                0)
            .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"feedback"_s, u"--name"_s, u"Иван"_s,
                  u"--phone"_s, u"1"_s, u"--message-file"_s, message});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.stepsReached, 2) << run.err.toStdString();
    EXPECT_TRUE(run.bySignal) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(Session::cancelledStatusText())) << run.err.toStdString();
    EXPECT_TRUE(server.journal().isEmpty()) << "nothing reached the server";
}

TEST(StoppingTheTerminal, SignalDuringADownloadEndsAtOnceAndWritesNothing)
{
    SimulatedServer server({kTrickle});
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
    QTemporaryDir home;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        SimulatedDetector sim;
        ASSERT_TRUE(sim.ready());
        // Once the click status is out, the probe, the account and the check
        // take milliseconds; a second later the download trickles.
        QElapsedTimer sinceStatus;
        const CliRun run = CliRunner()
                               .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                               .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                               .timeout(60000)
                               .then(
                                   [&](const CliRun &soFar) {
                                       if (!soFar.err.contains(u"Загрузка файла с базой данных с сервера"_s))
                                           return false;
                                       if (!sinceStatus.isValid())
                                           sinceStatus.start();
                                       return sinceStatus.hasExpired(1000);
                                   },
                                   signalNumber)
                               .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update-db"_s});
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.stepsReached, 1) << run.err.toStdString();
        EXPECT_TRUE(run.bySignal) << "ends as the signal asked: " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(Session::cancelledStatusText())) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"goes on"_s)) << "nothing was being written";
        EXPECT_TRUE(sim.journalOf("transfer").isEmpty()) << "nothing reached the detector";
        for (const QJsonObject &frame : sim.journalOf("frame"))
            EXPECT_EQ(frame.value(u"frame"_s).toString(), u"info"_s) << "only identifications";
    }
}

class StoppingTheWindow : public ::testing::Test, public WindowWithPeers
{
public:
    QPushButton *button(const char *name) { return form().findChild<QPushButton *>(QString::fromLatin1(name)); }
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden()
            && button("bbtnCancel")->isHidden();
    }
};

TEST_F(StoppingTheWindow, CancelOrLeaveDuringADownloadWritesNothing)
{
    struct Row
    {
        const char *name;
        std::function<void(StoppingTheWindow &)> stop;
        bool windowStays;
    };
    const Row rows[] = {
        {"Отмена", [](StoppingTheWindow &t) { t.button("bbtnCancel")->click(); }, true},
        {"Выход", [](StoppingTheWindow &t) { t.button("bbExit")->click(); }, false},
        {"the close box", [](StoppingTheWindow &t) { t.form().close(); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowPeers peers;
        peers.serverFaults = {kTrickle};
        start(peers);
        server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));

        // Once the download has run a while with the button beside the bar.
        bool cancelShown = false;
        QElapsedTimer downloading;
        QTimer poke;
        poke.setInterval(20);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            QPushButton *cancel = button("bbtnCancel");
            if (!cancel->isVisible() || !cancel->isEnabled())
                return;
            cancelShown = true;
            if (!downloading.isValid())
                downloading.start();
            if (downloading.hasExpired(500)) {
                poke.stop();
                row.stop(*this);
            }
        });
        poke.start();
        button("bbtnLoadBaseFromInet")->click();
        poke.stop();

        EXPECT_TRUE(cancelShown) << "Отмена stands beside the bar during the download";
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(form().statusText(), Session::cancelledStatusText());
        EXPECT_TRUE(idle());
        EXPECT_EQ(form().isVisible(), row.windowStays);
        EXPECT_TRUE(sim->journalOf("transfer").isEmpty()) << "nothing reached the detector";
        EXPECT_TRUE(requestKinds().contains(u"v1"_s)) << requestKinds().join(u","_s).toStdString();
    }
}

TEST_F(StoppingTheWindow, SignalDuringAWriteIsCarriedOutAfterTheClosingPacket)
{
    // A detector that reads 20 kB/s: 30 kB of firmware take a second and a half.
    int quits = 0;
    WindowPeers peers;
    peers.simArgs = {u"--rate"_s, u"20000"_s};
    peers.quit = [&] { ++quits; };
    start(peers);
    server->setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 30000));
    // As the program does: the signals go to the window.
    const StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &form(), &TMainForm::stopRequested);

    bool sent = false;
    bool cancelEnabledWhileWriting = false;
    bool leftWhileWriting = false;
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!form().link().writing())
            return;
        cancelEnabledWhileWriting = cancelEnabledWhileWriting || button("bbtnCancel")->isEnabled();
        if (!sent) {
            sent = true;
            ::kill(::getpid(), SIGTERM);
            return;
        }
        // Neither the held signal nor Выход ends the write.
        button("bbExit")->click();
        leftWhileWriting = leftWhileWriting || !form().isVisible();
    });
    poke.start();
    button("bbtnLoadFirmwareFromInet")->click();
    poke.stop();
    // The held stop is carried out from the event loop once the write is over.
    EXPECT_TRUE(waitFor([&] { return quits > 0; }, 10000));

    EXPECT_TRUE(sent);
    EXPECT_FALSE(cancelEnabledWhileWriting) << "nothing cancels a write";
    EXPECT_FALSE(leftWhileWriting);
    const QList<QJsonObject> transfers = sim->waitForTransfers(1);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0].value(u"packets"_s).toInt(), 500) << "the whole image";
    EXPECT_TRUE(transfers[0].value(u"closed"_s).toBool()) << "and its closing packet";
    EXPECT_FALSE(form().isVisible()) << "the window closed as the signal asked";
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(StopSignals::received(), SIGTERM);
}

} // namespace
