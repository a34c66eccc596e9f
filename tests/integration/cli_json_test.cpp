#include "CliRunner.h"
#include "SimulatedDetector.h"
#include "device/PosixSerialTransport.h"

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
    EXPECT_TRUE(run.stdOut.endsWith('\n'));
    EXPECT_EQ(run.stdOut.count('\n'), 1) << run.stdOut.toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.stdOut, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.stdOut.toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

TEST(TerminalJson, InfoAndPortsPrintOneObject)
{
    SimulatedDetector sim({u"--model"_s, u"4"_s, u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"02.10"_s});
    ASSERT_TRUE(sim.ready());
    QTemporaryDir dir;
    const QString absent = dir.filePath(u"nothing-here"_s);

    struct Case
    {
        QStringList args;
        int exitCode;
        QJsonObject expected; // every key here must have this value
    };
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
          {u"programVersion"_s, u"1.0.0.0"_s}}},
        {{u"--json"_s, u"--port"_s, absent, u"info"_s}, 1, {{u"error"_s, u"Устройство не подключено"_s}}},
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
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(object.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(TerminalJson, PortsSaysWhatBecameOfThePort)
{
    SimulatedDetector detector({u"--model"_s, u"4"_s});
    SimulatedDetector silent({u"--no-answer"_s});
    SimulatedDetector held;
    ASSERT_TRUE(detector.ready());
    ASSERT_TRUE(silent.ready());
    ASSERT_TRUE(held.ready());
    // Another program has this one open.
    corvane::PosixSerialTransport otherProgram;
    ASSERT_TRUE(otherProgram.open(held.link()));

    const QString id = u"USB\\VID_0483&PID_5740"_s;
    struct Case
    {
        const SimulatedDetector &device;
        int exitCode;
        QJsonObject port; // the one port, whole
    };
    const Case cases[] = {
        {detector,
         0,
         {{u"path"_s, detector.link()},
          {u"hardwareId"_s, id},
          {u"detector"_s, true},
          {u"state"_s, u"detector"_s},
          {u"modelCode"_s, 4},
          {u"model"_s, u"Corvane 7X Nord"_s},
          {u"serialNumber"_s, u"0123456789abcdef01234567"_s}}},
        {silent,
         1,
         {{u"path"_s, silent.link()}, {u"hardwareId"_s, id}, {u"detector"_s, false}, {u"state"_s, u"no-answer"_s}}},
        {held,
         1,
         {{u"path"_s, held.link()},
          {u"hardwareId"_s, id},
          {u"detector"_s, false},
          {u"state"_s, u"not-asked"_s},
          {u"reason"_s, u"in-use"_s},
          {u"error"_s, u"in use by another program"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device.link().toStdString());
        const CliRun run = runCli({u"--port"_s, c.device.link(), u"ports"_s, u"--json"_s});
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QJsonObject object = onlyObject(run);
        EXPECT_EQ(object.value(u"configured"_s), QJsonValue(true));
        EXPECT_EQ(object.value(u"detector"_s),
                  c.exitCode == 0 ? QJsonValue(c.device.link()) : QJsonValue(QJsonValue::Null));
        QJsonArray ports = object.value(u"ports"_s).toArray();
        // Just plugged in, a silent port may be the detector starting up.
        if (!ports.isEmpty() && ports.at(0).toObject().value(u"state"_s) == u"no-answer"_s) {
            QJsonObject port = ports.at(0).toObject();
            const int askAgainIn = port.take(u"askAgainIn"_s).toInt();
            EXPECT_GE(askAgainIn, 1);
            EXPECT_LE(askAgainIn, 8);
            ports.replace(0, port);
        }
        EXPECT_EQ(ports, QJsonArray({c.port}));
    }
    EXPECT_EQ(silent.waitForInfoRequests(1), 1) << "asked once, nothing more";
    EXPECT_TRUE(silent.journalOf("transfer").isEmpty());
    EXPECT_TRUE(held.journalOf("frame").isEmpty()) << "nothing goes to a port another program holds";
}

TEST(TerminalJson, OnlyForInfoAndPorts)
{
    const CliRun run = runCli({u"--json"_s, u"load-db"_s, u"file"_s});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
}

} // namespace
