// Traces recorded from our own simulator, played back by
// corvane-detector-sim --replay: corvane-cli run against the replay must end
// the same way, the replay must find it took the trace's path, and a changed
// answer must make the replay say where the program went another way. The
// traces kept in tests/fixtures/traces are played the same way
// (CORVANE_WRITE_TRACE_FIXTURES=1 records them anew).

#include "CliRunner.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "DetectorSimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

struct Scenario
{
    const char *name; // also the fixture's name
    QStringList simArgs; // the first may be an option the simulator does not have yet: the row is then skipped
    QStringList serverFaults;
    QStringList command; // FILE stands for the image written
    QByteArray image;    // the file's content
    bool swapDuringDownload = false;
    int exitCode = 0;
    QStringList outcomes; // of the history's entries, oldest first; empty: whatever the recording ends with
};

std::ostream &operator<<(std::ostream &out, const Scenario &scenario)
{
    return out << scenario.name;
}

const QByteArray kServerDatabase = taggedImage("CORVANE-DB 16.12.26", 20000);
const QByteArray kServerFirmware = taggedImage("CORVANE-FW 01.06", 17000);

const Scenario kScenarios[] = {
    {"whole-update", {}, {}, {u"update"_s}, {}, false, 0, {u"confirmed"_s, u"confirmed"_s}},
    {"swap", {}, {u"slow=1500@v1"_s}, {u"update-db"_s}, {}, true, 1, {u"failed"_s}},
    {"restart-after-firmware",
     {u"--restart-after-firmware"_s, u"1"_s},
     {},
     {u"load-fw"_s, u"FILE"_s},
     taggedImage("CORVANE-FW 01.07", 1500),
     false,
     0,
     {u"confirmed"_s}},
    // A detector that answers in whole 64-byte USB packets: how the program
    // takes it is the device rules' business; the replay must end the same way.
    {"packet-answers", {u"--packet-answer"_s}, {}, {u"load-db"_s, u"FILE"_s}, taggedImage("CORVANE-DB 2.3.26", 700),
     false, 0, {u"confirmed"_s}},
};

// Whether the simulator knows this option.
bool simulatorHas(const QString &option)
{
    static const QString help = [] {
        QProcess process;
        process.start(binPath("corvane-detector-sim"), {u"--help"_s});
        process.waitForFinished(10000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }();
    return help.contains(option + u' ') || help.contains(option + u'\n');
}

QList<QJsonObject> traceEvents(const QString &path, QList<int> *lineNumbers = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> events;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        events.append(QJsonDocument::fromJson(lines.at(i)).object());
        if (lineNumbers)
            lineNumbers->append(int(i + 1));
    }
    return events;
}

// The outcomes of the writes a trace holds, in order.
QStringList writeOutcomes(const QString &tracePath)
{
    QStringList outcomes;
    for (const QJsonObject &event : traceEvents(tracePath)) {
        if (event.value(u"ev"_s).toString() == u"write"_s)
            outcomes << event.value(u"entry"_s).toObject().value(u"outcome"_s).toString();
    }
    return outcomes;
}

// One run of corvane-cli, in a home of its own, against a fresh update
// server holding the newer images, with its trace.
struct ProgramRun
{
    CliRun cli;
    QString trace;
    QStringList outcomes;
    QString lastLine;
};

class ReplayTest : public ::testing::TestWithParam<Scenario>
{
protected:
    ProgramRun runProgram(const QString &port, const QString &name, const std::function<bool()> &during = {})
    {
        const Scenario &scenario = GetParam();
        SimulatedServer server(scenario.serverFaults);
        EXPECT_TRUE(server.ready());
        server.setContent(u"default"_s, "database", "16122026", kServerDatabase);
        server.setContent(u"default"_s, "firmware", "01.06", kServerFirmware);
        m_server = &server;
        const QString home = m_work.filePath(name);
        QDir().mkpath(home);
        ProgramRun run;
        run.trace = home + u"/trace.jsonl"_s;
        QStringList args{u"--port"_s, port, u"--server"_s, server.base(), u"--trace"_s, run.trace};
        for (const QString &arg : scenario.command)
            args << (arg == u"FILE"_s ? writeFile(home + u"/image.bin"_s, scenario.image) : arg);
        CliRunner runner;
        runner.set(u"HOME"_s, home)
            .set(u"XDG_CONFIG_HOME"_s, home + u"/config"_s)
            .set(u"XDG_DATA_HOME"_s, home + u"/data"_s)
            .set(u"XDG_STATE_HOME"_s, home + u"/state"_s)
            .unset(u"CORVANE_PORT"_s)
            .unset(u"CORVANE_SERVER"_s)
            .timeout(90000);
        if (during)
            runner.then([&during](const CliRun &) { return during(); });
        run.cli = runner.run(args);
        m_server = nullptr;
        run.outcomes = writeOutcomes(run.trace);
        const QStringList lines = run.cli.out.trimmed().split(u'\n');
        run.lastLine = lines.isEmpty() ? QString() : lines.last();
        return run;
    }

    // The trace played back: the same ending, and the replay's word that
    // the program took the trace's path.
    void replayAndCompare(const QString &trace, const QString &name, int exitCode, const QStringList &outcomes,
                          const QString &lastLine)
    {
        sim::DetectorSimProcess replay(binPath("corvane-detector-sim"), m_work.filePath(name + u"-sim"_s));
        replay.setStateDir(QString());
        QString error;
        ASSERT_TRUE(replay.start({u"--replay"_s, trace}, &error)) << error.toStdString();
        const ProgramRun again = runProgram(replay.link(), name);
        EXPECT_EQ(again.cli.exitCode, exitCode) << again.cli.err.toStdString();
        EXPECT_EQ(again.outcomes, outcomes);
        if (!lastLine.isEmpty()) {
            EXPECT_EQ(again.lastLine, lastLine);
        }
        EXPECT_TRUE(replay.waitForOutput("replay complete", 10000)) << journalText(replay).toStdString();
        EXPECT_TRUE(replay.journalWith(u"replay"_s).size() >= 2);
        for (const QJsonObject &line : replay.journalWith(u"replay"_s))
            EXPECT_NE(line.value(u"replay"_s).toString(), u"diverged"_s) << journalText(replay).toStdString();
        EXPECT_EQ(replay.stop(), 0);
    }

    static QString journalText(const sim::DetectorSimProcess &replay)
    {
        QString text;
        for (const QJsonObject &line : replay.journal())
            text += QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) + u'\n';
        return text;
    }

    QTemporaryDir m_work;
    SimulatedServer *m_server = nullptr;
};

TEST_P(ReplayTest, ARecordedRunPlaysBackTheSameWay)
{
    const Scenario &scenario = GetParam();
    if (!scenario.simArgs.isEmpty() && !simulatorHas(scenario.simArgs.first()))
        GTEST_SKIP() << "the simulator has no " << scenario.simArgs.first().toStdString() << " yet";

    // Recorded from our own simulator.
    SimulatedDetector detector(scenario.simArgs);
    ASSERT_TRUE(detector.ready());
    std::unique_ptr<SimulatedDetector> newcomer;
    const auto swap = [&]() {
        if (!m_server)
            return false;
        bool checked = false;
        for (const QJsonObject &entry : m_server->journal())
            checked = checked || entry.value(u"kind"_s).toString() == u"v0"_s;
        if (!checked)
            return false;
        // Another detector of the same model on the same port while the image downloads.
        detector.unplug();
        newcomer = std::make_unique<SimulatedDetector>(QStringList{u"--serial"_s, u"fedcba9876543210fedcba98"_s},
                                                       detector.link());
        return true;
    };
    const ProgramRun recorded = runProgram(detector.link(), u"recorded"_s, scenario.swapDuringDownload ? swap : std::function<bool()>());
    if (!scenario.outcomes.isEmpty()) {
        ASSERT_EQ(recorded.cli.exitCode, scenario.exitCode) << recorded.cli.err.toStdString();
        ASSERT_EQ(recorded.outcomes, scenario.outcomes) << recorded.cli.err.toStdString();
    }
    if (qEnvironmentVariable("CORVANE_WRITE_TRACE_FIXTURES") == u"1"_s) {
        const QString fixture = QString::fromLocal8Bit(CORVANE_FIXTURES_DIR) + u"/traces/%1.jsonl"_s.arg(QLatin1StringView(scenario.name));
        QFile::remove(fixture);
        ASSERT_TRUE(QFile::copy(recorded.trace, fixture));
    }

    replayAndCompare(recorded.trace, u"replayed"_s, recorded.cli.exitCode, recorded.outcomes, recorded.lastLine);
}

// The traces kept in the repository, recorded once from our simulator with
// the same inputs, play back to the outcome they hold.
TEST_P(ReplayTest, AKeptTracePlaysBackToItsOutcome)
{
    const Scenario &scenario = GetParam();
    const QString fixture =
        QString::fromLocal8Bit(CORVANE_FIXTURES_DIR) + u"/traces/%1.jsonl"_s.arg(QLatin1StringView(scenario.name));
    if (!QFile::exists(fixture))
        GTEST_SKIP() << "no kept trace " << fixture.toStdString();
    ASSERT_FALSE(scenario.outcomes.isEmpty()) << "a kept trace needs the outcome it holds";
    ASSERT_EQ(writeOutcomes(fixture), scenario.outcomes);
    replayAndCompare(fixture, u"fixture"_s, scenario.exitCode, scenario.outcomes, {});
}

INSTANTIATE_TEST_SUITE_P(Traces, ReplayTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return QString::fromLatin1(info.param.name).remove(u'-').toStdString();
                         });

// An answer changed in a trace: the program goes another way, and the
// replay names the line of the trace where it did.
TEST(ReplayDivergenceTest, AChangedAnswerIsReportedWhereTheProgramLeavesTheTrace)
{
    const QString fixture = QString::fromLocal8Bit(CORVANE_FIXTURES_DIR) + u"/traces/whole-update.jsonl"_s;
    ASSERT_TRUE(QFile::exists(fixture));
    QList<int> lineNumbers;
    const QList<QJsonObject> events = traceEvents(fixture, &lineNumbers);
    // The detector's answer right before the first image: another serial number.
    int answer = -1;
    int firstImage = -1;
    for (int i = 0; i < events.size() && firstImage < 0; ++i) {
        const QString ev = events[i].value(u"ev"_s).toString();
        if (ev == u"in"_s && events[i].value(u"got"_s).toInt() == 24)
            answer = i;
        if (ev == u"data"_s)
            firstImage = i;
    }
    ASSERT_GT(answer, 0);
    ASSERT_GT(firstImage, answer);
    QFile original(fixture);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = original.readAll().split('\n');
    QByteArray &changed = lines[lineNumbers[answer] - 1];
    const QByteArray serial = "0123456789abcdef01234567";
    ASSERT_TRUE(changed.contains(serial));
    changed.replace(serial, "0123456789abcdef0123ffff");
    QTemporaryDir work;
    const QString trace = writeFile(work.filePath(u"changed.jsonl"_s), lines.join('\n'));

    sim::DetectorSimProcess replay(binPath("corvane-detector-sim"), work.filePath(u"sim"_s));
    replay.setStateDir(QString());
    QString error;
    ASSERT_TRUE(replay.start({u"--replay"_s, trace}, &error)) << error.toStdString();
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "16122026", kServerDatabase);
    server.setContent(u"default"_s, "firmware", "01.06", kServerFirmware);
    const CliRun run = CliRunner()
                           .set(u"XDG_STATE_HOME"_s, work.filePath(u"state"_s))
                           .unset(u"CORVANE_PORT"_s)
                           .run({u"--port"_s, replay.link(), u"--server"_s, server.base(), u"update"_s});
    // The program saw another detector before the write and wrote nothing.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"заменено"_s)) << run.err.toStdString();
    ASSERT_TRUE(replay.waitForOutput("replay diverged at trace line", 15000));
    const QList<QJsonObject> diverged = replay.journalWith(u"replay"_s);
    bool found = false;
    for (const QJsonObject &line : diverged) {
        if (line.value(u"replay"_s).toString() != u"diverged"_s)
            continue;
        found = true;
        EXPECT_EQ(line.value(u"line"_s).toInt(), lineNumbers[firstImage]);
        EXPECT_TRUE(line.value(u"what"_s).toString().contains(u"info request"_s)) << line.value(u"what"_s).toString().toStdString();
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(replay.stop(), 3);
}

} // namespace
