// corvane-cli under faults: wrong kinds of port, missing ports and settings,
// signals and a closed output in the middle of a transfer, progress that
// counts what was really sent.
#include "CliRunner.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using corvane::test::CliRun;
using corvane::test::CliRunner;
using corvane::test::SimulatedDetector;
using corvane::test::errorSays;

namespace {

const QString kOpenBox = u"Ошибка: Невозможно подключиться к COM порту."_s;

class TerminalFaults : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        return corvane::test::writeFile(dir.filePath(name), bytes);
    }
    QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // corvane-cli with a configuration folder of its own and no port from the environment.
    CliRunner cli() const
    {
        return CliRunner().unset(u"CORVANE_PORT"_s).set(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    }
    CliRun run(const QStringList &args) const { return cli().run(args); }

    QTemporaryDir dir;
};

// New firmware may take a detector most of a minute to flash and restart:
// it is waited for that long, and then confirmed by what it reports.
TEST_F(TerminalFaults, AFirmwareRestartIsWaitedForMostOfAMinute)
{
    SimulatedDetector sim({u"--restart-after-firmware"_s, u"40"_s});
    ASSERT_TRUE(sim.ready());
    const QString file = write(u"fw.bin"_s, corvane::test::taggedImage("CORVANE-FW 01.07", 6000));
    const CliRun load = cli().timeout(90000).run({u"--port"_s, sim.link(), u"load-fw"_s, file});
    ASSERT_TRUE(load.finished);
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    EXPECT_TRUE(load.err.contains(u"Ожидание перезапуска прибора…"_s)) << load.err.toStdString();
    EXPECT_TRUE(load.err.contains(u"Файл прошивки успешно загружен"_s)) << load.err.toStdString();
    EXPECT_TRUE(load.out.contains(u"Версия прошивки: 01.07"_s)) << load.out.toStdString();
}

TEST_F(TerminalFaults, OnlyATerminalIsAPort)
{
    const QByteArray notes = "a person's notes\n";
    const QString file = write(u"notes.txt"_s, notes);
    const QString firmware = write(u"fw.bin"_s, QByteArray(1000, 'f'));
    for (const QString &port : {file, u"/dev/zero"_s, u"/dev/null"_s, dir.path()}) {
        SCOPED_TRACE(port.toStdString());
        const CliRun load = run({u"--port"_s, port, u"load-fw"_s, firmware});
        EXPECT_EQ(load.exitCode, 1);
        EXPECT_TRUE(load.err.contains(kOpenBox)) << load.err.toStdString();
        EXPECT_TRUE(load.err.contains(u"не удаётся открыть %1: не последовательный порт"_s.arg(port))) << load.err.toStdString();
        EXPECT_FALSE(load.err.contains(corvane::test::shown("HistoryTexts", "did not answer"))) << "it was never asked";
        EXPECT_FALSE(load.err.contains(u"успешно"_s));
        EXPECT_TRUE(load.out.isEmpty()) << load.out.toStdString();
    }
    EXPECT_EQ(read(file), notes) << "the file is unchanged";
}

TEST_F(TerminalFaults, SaysWhatItDidNotFind)
{
    const CliRun missing = run({u"--port"_s, dir.filePath(u"ttyACM7"_s), u"info"_s});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(u"порт %1 (--port) не существует"_s.arg(dir.filePath(u"ttyACM7"_s))))
        << missing.err.toStdString();

    SimulatedDetector silent({u"--no-answer"_s});
    ASSERT_TRUE(silent.ready());
    const CliRun quiet = run({u"--port"_s, silent.link(), u"info"_s});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_TRUE(quiet.err.contains(corvane::test::shown("HistoryTexts", "did not answer"))) << quiet.err.toStdString();
    EXPECT_FALSE(quiet.err.contains(kOpenBox));

    // A settings file that cannot be read, or is not an ini file, is
    // reported and ignored: its port is not used.
    const QString settings = dir.filePath(u"config/MirevaCorvane/Updater.ini"_s);
    QDir().mkpath(QFileInfo(settings).path());
    struct Case
    {
        const char *what;
        std::function<void()> make;
        QString said;
    };
    const Case cases[] = {
        {"malformed",
         [&] { write(u"config/MirevaCorvane/Updater.ini"_s, "[device\nport=" + QFile::encodeName(silent.link()) + "\n"); },
         u"файл настроек %1 имеет неверный формат; его настройки не учитываются"_s.arg(settings)},
        {"unreadable",
         [&] {
             QFile::remove(settings);
             QDir().mkpath(settings);
         },
         u"не удаётся прочитать файл настроек %1; его настройки не учитываются"_s.arg(settings)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const CliRun broken = run({u"info"_s});
        EXPECT_EQ(broken.exitCode, 1);
        EXPECT_TRUE(broken.err.contains(c.said)) << broken.err.toStdString();
        EXPECT_FALSE(broken.err.contains(corvane::test::shown("HistoryTexts", "did not answer"))) << "the port in it was not used";
    }
}

TEST_F(TerminalFaults, ProgressCountsTheBytesReallySent)
{
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    struct Case
    {
        int size;
        QStringList lines;
    };
    const Case cases[] = {
        {1000, {u"progress запись (база данных):   0%  0 B / 1000 B"_s, u"progress запись (база данных): 100%  1000 B / 1000 B"_s}},
        {30, {u"progress запись (база данных):   0%  0 B / 30 B"_s, u"progress запись (база данных): 100%  30 B / 30 B"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const CliRun load = run({u"--port"_s, sim.link(), u"load-db"_s, write(u"db.bin"_s, QByteArray(c.size, 'd'))});
        EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
        QStringList progress;
        for (const QString &line : load.err.split(u'\n'))
            if (line.startsWith(u"progress"_s))
                progress << line;
        EXPECT_EQ(progress, c.lines);
    }
}

// Signals and a closed output while a firmware image streams into a detector
// that reads at 100 kB/s (about three seconds for the image).
TEST_F(TerminalFaults, NoWriteIsCutOffSilently)
{
    enum class Fault { ClosedOutput, Interrupt, Terminate, HangUp, TwoInterrupts, TwoTerminates, TwoHangUps };
    struct Case
    {
        const char *what;
        Fault fault;
        QList<int> signalsSent;
        bool endsBySignal;
        bool imageWhole;
        const char *said;
    };
    const Case cases[] = {
        {"closed output", Fault::ClosedOutput, {}, false, true, nullptr},
        {"SIGINT", Fault::Interrupt, {SIGINT}, true, true, "прервано; передача продолжается до конца"},
        {"SIGTERM", Fault::Terminate, {SIGTERM}, true, true, "завершено по сигналу; передача продолжается до конца"},
        {"SIGHUP", Fault::HangUp, {SIGHUP}, true, true, "обрыв сеанса; передача продолжается до конца"},
        {"two SIGINTs", Fault::TwoInterrupts, {SIGINT, SIGINT}, true, false, "повторное прерывание: передача оборвана"},
        // Only a second Ctrl-C is someone who means it: a service manager or a
        // closed session may well send its signal twice.
        {"two SIGTERMs", Fault::TwoTerminates, {SIGTERM, SIGTERM}, true, true, "завершено по сигналу; передача продолжается до конца"},
        {"two SIGHUPs", Fault::TwoHangUps, {SIGHUP, SIGHUP}, true, true, "обрыв сеанса; передача продолжается до конца"},
    };
    const QByteArray firmware = QByteArray("CORVANE-FW 03.00\n").leftJustified(300000, 'w');
    const QString file = write(u"fw.bin"_s, firmware);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDetector sim({u"--rate"_s, u"100000"_s});
        ASSERT_TRUE(sim.ready());
        CliRunner runner = cli();
        if (c.fault == Fault::ClosedOutput)
            runner.closeOutput();
        // Once the first progress line is out, the transfer runs; a second
        // signal goes once the first has been heard.
        runner.then(errorSays("progress"), c.signalsSent.value(0, 0));
        for (qsizetype i = 1; i < c.signalsSent.size(); ++i)
            runner.then(errorSays("передача продолжается до конца"), c.signalsSent[i]);
        const CliRun load = runner.run({u"--port"_s, sim.link(), u"load-fw"_s, file});
        ASSERT_TRUE(load.started);
        ASSERT_EQ(load.stepsReached, qMax(qsizetype(1), c.signalsSent.size())) << load.err.toStdString();
        ASSERT_TRUE(load.finished);
        const QString &said = load.err;
        EXPECT_EQ(load.bySignal, c.endsBySignal) << said.toStdString();
        if (!c.endsBySignal) {
            EXPECT_EQ(load.exitCode, 0) << said.toStdString();
        }
        if (c.said) {
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        }
        // The last word says what became of the write, then that the
        // command was stopped: never only that it was cancelled.
        const QStringList lines = said.trimmed().split(u'\n');
        if (c.endsBySignal && c.imageWhole) {
            const int first = c.signalsSent.first();
            const QString name = first == SIGINT ? u"SIGINT"_s : first == SIGHUP ? u"SIGHUP"_s : u"SIGTERM"_s;
            // The signal also ends the wait for the detector's answer: the
            // write is whole (see below), its confirmation not waited for.
            EXPECT_EQ(lines.last(),
                      u"corvane-cli: записано до конца, но не подтверждено прибором; затем команда была "
                      u"прервана (%1)"_s.arg(name))
                << said.toStdString();
            EXPECT_FALSE(said.contains(u"Операция отменена"_s)) << said.toStdString();
        } else if (!c.endsBySignal) {
            EXPECT_FALSE(said.contains(u"прервана"_s)) << said.toStdString();
        }

        if (c.imageWhole) {
            // The port was given back with the settings it had (the
            // simulator leaves the kernel's cooked defaults).
            const int fd = ::open(QFile::encodeName(sim.link()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            termios tio{};
            EXPECT_EQ(::tcgetattr(fd, &tio), 0);
            EXPECT_NE(tio.c_lflag & ICANON, 0u) << "left raw";
            ::close(fd);
        }

        // Whatever reached the detector has been taken in once it answers again.
        const CliRun info = run({u"--port"_s, sim.link(), u"info"_s});
        ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
        const QList<QJsonObject> transfers = sim.journalOf("transfer");
        if (c.imageWhole) {
            ASSERT_EQ(transfers.size(), 1);
            EXPECT_TRUE(transfers[0].value(u"closed"_s).toBool());
            EXPECT_TRUE(transfers[0].value(u"length_ok"_s).toBool());
            EXPECT_TRUE(info.out.contains(u"Версия прошивки: 03.00"_s)) << "the detector took the whole image";
        } else {
            EXPECT_TRUE(transfers.isEmpty() || !transfers.last().value(u"closed"_s).toBool())
                << "cut off on purpose: no closing packet";
            EXPECT_TRUE(info.out.contains(u"Версия прошивки: 01.05"_s));
        }
    }
}

// Outside a transfer a signal ends every command as usual, and the command
// says it was stopped, also where it was only finding and asking the
// detector (here one that never answers: each command is stopped while it
// waits for the answer).
TEST_F(TerminalFaults, OutsideATransferSignalsEndItAsUsual)
{
    SimulatedDetector silent({u"--no-answer"_s});
    ASSERT_TRUE(silent.ready());
    const QString database = write(u"db.bin"_s, QByteArray(1000, 'd'));
    const QList<QStringList> commands = {
        {u"info"_s},
        {u"ports"_s},
        {u"load-db"_s, database},
        {u"check"_s},
        {u"update-db"_s},
        {u"load-sounds"_s, u"--all"_s},
        {u"feedback"_s, u"--name"_s, u"Иван"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"Прибор не видит камеры"_s},
    };
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const int asked = silent.infoRequests();
        const CliRun run = cli()
                               .set(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s))
                               .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
                               .then([&](const CliRun &) { return silent.infoRequests() > asked; }, SIGTERM)
                               .run(QStringList{u"--port"_s, silent.link(), u"--server"_s, u"http://127.0.0.1:1"_s}
                                    + command);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.stepsReached, 1) << run.err.toStdString();
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.bySignal);
        EXPECT_FALSE(run.stdErr.contains("goes on"));
        EXPECT_TRUE(run.err.contains(u"Операция отменена"_s)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(u"Операция отменена"_s)) << run.out.toStdString();
    }
}

} // namespace

// Ctrl-C while the program waits for a detector restarting after its
// firmware: the write is over, so the wait ends at once, and nothing is
// called a success. Had it gone on waiting, it would have asked the
// detector once it was back.
TEST_F(TerminalFaults, SignalEndsTheWaitForARestartAtOnce)
{
    SimulatedDetector sim({u"--restart-after-firmware"_s, u"3"_s});
    ASSERT_TRUE(sim.ready());
    const QString file = write(u"fw.bin"_s, QByteArray("CORVANE-FW 03.00\n").leftJustified(30000, 'w'));
    const CliRun load = cli()
                            .then([](const CliRun &soFar) { return soFar.stdErr.contains("Ожидание перезапуска"); },
                                  SIGINT)
                            .run({u"--port"_s, sim.link(), u"load-fw"_s, file});
    ASSERT_TRUE(load.finished);
    EXPECT_EQ(load.stepsReached, 1) << load.err.toStdString();
    EXPECT_TRUE(load.bySignal);
    EXPECT_FALSE(load.err.contains(u"успешно"_s)) << load.err.toStdString();
    EXPECT_FALSE(load.err.contains(u"продолжается"_s)) << "nothing was being written any more";

    int plugs = 0;
    for (const QJsonObject &line : sim.journal()) {
        plugs += line.value(u"event"_s).toString() == u"plugged"_s ? 1 : 0;
        EXPECT_FALSE(plugs > 1 && line.value(u"frame"_s).toString() == u"info"_s) << "asked once it was back";
    }
}
