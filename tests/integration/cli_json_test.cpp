/*
 * Runs the terminal program with --json and compares its exit code and the JSON it prints with
 * tables of expected values. At the other end of the port stands a SimulatedDetector, whose link()
 * goes into the arguments and the expected objects, so the simulators have to be ready before a
 * table is built. The runs that print an object pass through onlyObject, which checks the shape of
 * the output before keys are compared. Afterwards the simulator's journal can show what really
 * reached the device. In the last test the cases share one detector and one set of folders, so
 * what one case writes is seen by those after it.
 */
#include "CliRunner.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"
#include "device/PosixSerialTransport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane::test;

namespace {

// Standard output holds exactly one JSON object on one line, and nothing else.
QJsonObject onlyObject(const CliRun &run)
{
    // A line feed at the end and exactly one in all leave no room for a second line. These are
    // EXPECT checks because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(run.stdOut.endsWith('\n'));
    EXPECT_EQ(run.stdOut.count('\n'), 1) << run.stdOut.toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.stdOut, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.stdOut.toStdString();
    // For an array or broken JSON, object() gives an empty object. The caller then goes on, and
    // its own key checks fail too, each naming the key it missed.
    EXPECT_TRUE(document.isObject());
    return document.object();
}

TEST(TerminalJson, InfoAndPortsPrintOneObject)
{
    // The date is given with a two-digit year, 15.12.15, and has to come back in two forms:
    // 15.12.2015 as databaseVersion and 2015-12-15 as databaseDate.
    SimulatedDetector sim({u"--model"_s, u"4"_s, u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"02.10"_s});
    ASSERT_TRUE(sim.ready());
    QTemporaryDir dir;
    // A path in a fresh temporary folder where nothing creates it, so the port is missing on
    // whatever machine the test runs.
    const QString absent = dir.filePath(u"nothing-here"_s);

    struct Case
    {
        QStringList args;
        int exitCode;
        QJsonObject expected; // every key here must have this value
    };
    // The --json switch stands before the other arguments in one case and after the command in the
    // rest, so its position must not matter.
    const Case cases[] = {
        {{u"--port"_s, sim.link(), u"info"_s, u"--json"_s},
         0,
         {{u"port"_s, sim.link()},
          {u"modelCode"_s, 4},
          {u"model"_s, u"Corvane 7X Nord"_s},
          {u"serialNumber"_s, u"0123456789abcdef01234567"_s},
          {u"plateVersion"_s, u"1.2"_s},
          {u"firmwareVersion"_s, u"02.10"_s},
          {u"databaseVersion"_s, u"15.12.2015"_s},
          {u"databaseDate"_s, u"2015-12-15"_s},
          {u"programVersion"_s, u"1.0.0.0"_s}}},
        {{u"--json"_s, u"--port"_s, absent, u"info"_s},
         1,
         {{u"error"_s,
           QJsonObject{{u"code"_s, u"no-detector"_s},
                       {u"message"_s, u"Устройство не подключено: порт %1 (--port) не существует"_s.arg(absent)}}}}},
        {{u"--port"_s, sim.link(), u"ports"_s, u"--json"_s},
         0,
         {{u"configured"_s, true}, {u"detector"_s, sim.link()}}},
        {{u"--port"_s, absent, u"ports"_s, u"--json"_s},
         1,
         {{u"configured"_s, true}, {u"detector"_s, QJsonValue::Null}, {u"ports"_s, QJsonArray()}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QJsonObject object = onlyObject(run);
        // Only the listed keys are compared, so an extra key in the output passes. A listed key
        // that is missing reads as Undefined, which differs from Null: the last case therefore
        // needs "detector" to be present and null, not just left out.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(object.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(TerminalJson, PortsSaysWhatBecameOfThePort)
{
    // Three ports with three fates: one answers, one stays silent, and one is healthy but held
    // open below. Only the first may be reported as the detector.
    SimulatedDetector detector({u"--model"_s, u"4"_s});
    SimulatedDetector silent({u"--no-answer"_s});
    SimulatedDetector held;
    ASSERT_TRUE(detector.ready());
    ASSERT_TRUE(silent.ready());
    ASSERT_TRUE(held.ready());
    // Another program has this one open.
    corvane::PosixSerialTransport otherProgram;
    // The transport is a local of the test, so the port stays taken during all the runs below.
    // Opened later, the held port would answer like an ordinary detector.
    ASSERT_TRUE(otherProgram.open(held.link()));

    const QString id = u"0483:5740"_s;
    struct Case
    {
        // A reference, since the simulators belong to the test; they are declared before the table
        // and so outlive it.
        const SimulatedDetector &device;
        int exitCode;
        // Compared as a whole, unlike the expected keys of the test above: a key too many in the
        // port's entry fails the case as well.
        QJsonObject port; // the one port, whole
    };
    const Case cases[] = {
        {detector,
         0,
         {{u"path"_s, detector.link()},
          {u"usbId"_s, id},
          {u"detector"_s, true},
          {u"state"_s, u"detector"_s},
          {u"modelCode"_s, 4},
          {u"model"_s, u"Corvane 7X Nord"_s},
          {u"serialNumber"_s, u"0123456789abcdef01234567"_s}}},
        {silent,
         1,
         {{u"path"_s, silent.link()}, {u"usbId"_s, id}, {u"detector"_s, false}, {u"state"_s, u"no-answer"_s}}},
        {held,
         1,
         {{u"path"_s, held.link()},
          {u"usbId"_s, id},
          {u"detector"_s, false},
          {u"state"_s, u"not-asked"_s},
          {u"reason"_s, u"in-use"_s},
          {u"error"_s, corvane::test::shown("DeviceTexts", "in use by another program")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device.link().toStdString());
        const CliRun run = runCli({u"--port"_s, c.device.link(), u"ports"_s, u"--json"_s});
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QJsonObject object = onlyObject(run);
        EXPECT_EQ(object.value(u"configured"_s), QJsonValue(true));
        // Exit code 0 and a named detector go together. For the silent and the held port the key
        // must be there with null.
        EXPECT_EQ(object.value(u"detector"_s),
                  c.exitCode == 0 ? QJsonValue(c.device.link()) : QJsonValue(QJsonValue::Null));
        QJsonArray ports = object.value(u"ports"_s).toArray();
        // Just plugged in, a silent port may be the detector starting up.
        if (!ports.isEmpty() && ports.at(0).toObject().value(u"state"_s) == u"no-answer"_s) {
            // The seconds left depend on when the port appeared, so they cannot stand in the
            // table. take() removes the key from this copy and yields 0 if it was missing, which
            // fails the lower bound. The copy then has to be put back with replace(), as at() does
            // not hand out a reference into the array.
            QJsonObject port = ports.at(0).toObject();
            const int askAgainIn = port.take(u"askAgainIn"_s).toInt();
            EXPECT_GE(askAgainIn, 1);
            EXPECT_LE(askAgainIn, 8);
            ports.replace(0, port);
        }
        // Comparing with an array of one entry also checks the count: an empty list or a second
        // port fails here.
        EXPECT_EQ(ports, QJsonArray({c.port}));
    }
    EXPECT_EQ(silent.waitForInfoRequests(1), 1) << "asked once, nothing more";
    // Listing ports may ask who is there, but must not start writing; the journal is read after
    // all the runs, so it covers every case.
    EXPECT_TRUE(silent.journalOf("transfer").isEmpty());
    EXPECT_TRUE(held.journalOf("frame").isEmpty()) << "nothing goes to a port another program holds";
}

// Every command with a result prints one object (history: an array); every
// failure an error object with one of the documented codes.
TEST(TerminalJson, EveryCommandAndEveryFailure)
{
    SimulatedDetector sim({u"--db"_s, u"15.12.15"_s});
    ASSERT_TRUE(sim.ready());
    QTemporaryDir dir;
    // The bytes carry no version, and the cases below still expect 15.12.2015 after the load, the
    // date the simulator was started with.
    const QString database = corvane::test::writeFile(dir.filePath(u"db.bin"_s), QByteArray(3000, 'd'));
    const QString firmware =
        corvane::test::writeFile(dir.filePath(u"fw.bin"_s), corvane::test::taggedImage("CORVANE-FW 01.06", 4000));
    const QString catalogue = corvane::test::writeFile(dir.filePath(u"Sounds.ini"_s), "[sound1]\r\nname=Камера\r\n");
    // The length is passed explicitly because the header contains zero bytes; without it the
    // QByteArray would end at the first of them.
    QByteArray wav("RIFF....WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data....", 44);
    wav.append(QByteArray(200, '\x80'));
    QDir(dir.path()).mkpath(u"Sounds"_s);
    corvane::test::writeFile(dir.filePath(u"Sounds/Камера.wav"_s), wav);
    const QStringList port{u"--port"_s, sim.link()};
    const QStringList sounds{u"--catalogue"_s, catalogue, u"--sounds-dir"_s, dir.filePath(u"Sounds"_s)};
    const QString missing = dir.filePath(u"missing.bin"_s);

    struct Case
    {
        const char *what;
        QStringList args;
        int exitCode;
        QJsonObject expected; // every key here must have this value ("*": any value but null)
    };
    const QJsonValue any(u"*"_s);
    // What the detector reports after load-db. The firmware is still 01.05 here, which holds only
    // until the load-fw case has run.
    const QJsonObject holds{{u"firmwareVersion"_s, u"01.05"_s},
                            {u"databaseVersion"_s, u"15.12.2015"_s},
                            {u"databaseDate"_s, u"2015-12-15"_s}};
    // Builds just the code. The message is deliberately not part of the expected value, as the
    // loop below only asks that it is not empty.
    const auto error = [](const char *code) { return QJsonObject{{u"code"_s, QLatin1String(code)}}; };
    // The order of the first rows matters: load-db expects firmware 01.05 and load-fw then brings
    // it to 01.06. Swapped, load-db would find 01.06 and fail. The rows with exit code 2 are
    // errors in the arguments, those with 1 are failures while carrying out a valid command.
    const Case cases[] = {
        {"load-db", port + QStringList{u"load-db"_s, database, u"--json"_s}, 0,
         {{u"written"_s, u"database"_s}, {u"file"_s, database}, {u"confirmed"_s, true}, {u"detector"_s, holds}}},
        {"load-fw", port + QStringList{u"--json"_s, u"load-fw"_s, firmware}, 0,
         {{u"written"_s, u"firmware"_s},
          {u"confirmed"_s, true},
          {u"detector"_s, QJsonObject{{u"firmwareVersion"_s, u"01.06"_s},
                                      {u"databaseVersion"_s, u"15.12.2015"_s},
                                      {u"databaseDate"_s, u"2015-12-15"_s}}}}},
        {"sounds", sounds + QStringList{u"sounds"_s, u"--json"_s}, 0,
         {{u"catalogue"_s, catalogue},
          {u"allReady"_s, true},
          {u"sounds"_s, QJsonArray{QJsonObject{{u"number"_s, 1},
                                               {u"name"_s, u"Камера"_s},
                                               {u"file"_s, dir.filePath(u"Sounds/Камера.wav"_s)},
                                               {u"state"_s, u"ok"_s},
                                               {u"problem"_s, QJsonValue::Null}}}}}},
        {"load-sounds", port + sounds + QStringList{u"load-sounds"_s, u"1"_s, u"--json"_s}, 0,
         {{u"sounds"_s, QJsonArray{1}}, {u"confirmed"_s, true}}},
        {"a missing file", port + QStringList{u"load-db"_s, missing, u"--json"_s}, 1, {{u"error"_s, error("file")}}},
        {"a missing catalogue",
         port + QStringList{u"--catalogue"_s, missing, u"load-sounds"_s, u"--all"_s, u"--json"_s}, 1,
         {{u"error"_s, error("file")}}},
        {"no detector", {u"--port"_s, dir.filePath(u"ttyACM9"_s), u"load-db"_s, database, u"--json"_s}, 1,
         {{u"error"_s, error("no-detector")}}},
        {"bad usage", {u"--json"_s, u"info"_s, u"--all"_s}, 2, {{u"error"_s, error("usage")}}},
        {"a malformed server", {u"--json"_s, u"--server"_s, u"ftp://x"_s, u"check"_s}, 2,
         {{u"error"_s, error("usage")}}},
        {"a sound not in the catalogue", port + sounds + QStringList{u"load-sounds"_s, u"9"_s, u"--json"_s}, 2,
         {{u"error"_s, error("usage")}}},
        {"report refuses it", {u"report"_s, u"--json"_s}, 2, {{u"error"_s, error("usage")}}},
    };
    // One instance for all the cases, so that the history read at the end contains the writes they
    // made.
    const IsolatedCli cli;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli.run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QJsonObject object = onlyObject(run);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            const QJsonValue got = object.value(it.key());
            if (it.value() == any) {
                EXPECT_FALSE(got.isNull() || got.isUndefined()) << it.key().toStdString();
            } else if (it.key() == u"error"_s) {
                // The code as documented, and a message that says something.
                const QJsonObject error = got.toObject();
                EXPECT_EQ(error.value(u"code"_s), it.value().toObject().value(u"code"_s)) << run.out.toStdString();
                EXPECT_FALSE(error.value(u"message"_s).toString().isEmpty()) << run.out.toStdString();
                // A failure prints the error and nothing beside it, so no half-filled result can
                // be mistaken for a success.
                EXPECT_EQ(object.size(), 1);
            } else {
                EXPECT_EQ(got, it.value()) << it.key().toStdString() << " in " << run.out.toStdString();
            }
        }
    }
    // The history, as an array of what was just written, newest first.
    const CliRun history = cli.run({u"history"_s, u"--json"_s});
    EXPECT_EQ(history.exitCode, 0);
    // Parsed here directly because onlyObject accepts no array.
    const QJsonDocument entries = QJsonDocument::fromJson(history.stdOut);
    EXPECT_TRUE(entries.isArray()) << history.out.toStdString();
    // The three writes are load-db, load-fw and load-sounds. It is a lower bound, so further
    // entries would not fail the test.
    EXPECT_GE(entries.array().size(), 3) << history.out.toStdString();
}

} // namespace
