// Tests of the real corvane-detector-sim on a pseudo-terminal as a device
// that comes and goes: started late, unplugged or stalled after a packet, by
// signal, restarting after firmware; its link, its help and bad usage.

#include "CliRunner.h"
#include "SimFrames.h"
#include "SimOnPty.h"
#include "device/PosixSerialTransport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace corvane::test;

namespace {

// Each round opens with a check that a freshly plugged device is silent, polls until it answers,
// then unplugs and plugs it back. The second round shows that the start-up delay runs again on
// every plug-in, not just at launch.
TEST(DetectorSimProgram, AnswersOnlyOnceStartedAfterEachPlugIn)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--answer-after"_s, u"1.5"_s}));
    // Every call opens its own Port and closes it on return, so no descriptor is held across the
    // unplug. An empty result stands for a failed open, a failed write or no answer.
    const auto ask = [&sim] {
        Port port(sim.link());
        if (!port.isOpen() || port.writeFrames(infoRequest()) != 0)
            return QByteArray();
        // The short limit matters: read() gives up after about 300 ms, well inside the 1.5
        // start-up delay, so the first call can come back empty. With the default limit it would
        // wait long enough to catch the late answer.
        return port.read(24, 300);
    };
    for (int plug = 0; plug < 2; ++plug) {
        SCOPED_TRACE(plug);
        EXPECT_TRUE(ask().isEmpty()) << "still starting up";
        QByteArray answer;
        // The condition sends a new request on each try and leaves the successful reply in answer,
        // which is compared below.
        EXPECT_TRUE(waitUntil([&] {
            answer = ask();
            return !answer.isEmpty();
        }));
        EXPECT_EQ(answer, expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2}));
        ASSERT_TRUE(sim.unplug());
        ASSERT_TRUE(sim.plugBack());
    }
    // Starts as false so that a journal without any frame line fails the test too. The loop breaks
    // after one line because only the oldest request is known to have come too early.
    bool silentFirst = false;
    for (const QJsonObject &line : sim.journalWith(u"frame"_s)) {
        silentFirst = !line.value(u"answered"_s).toBool();
        break;
    }
    EXPECT_TRUE(silentFirst);
}

TEST(DetectorSimProgram, UnplugsAfterTheGivenPacket)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--unplug-after-packets"_s, u"3"_s}));
    // 300 bytes fill five packets of 60, so a cut after three leaves 180 bytes received and two
    // packets unsent.
    const QByteArray database = randomBytes(300, 15);  // 5 packets
    {
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // The info request goes first to show that it does not use up the packet count. If it did,
        // the device would vanish after two data packets and the journal check for 3 below would
        // fail.
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        ASSERT_EQ(port.read(24).size(), 24);
        ASSERT_EQ(port.writeFrames(dataPackets('G', 0, database).left(3 * 64)), 0);
        // The write after this must not race the unplug, so wait until the link is gone before
        // expecting EIO.
        ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
        // The device is gone: the next write fails as on a pulled USB cable.
        EXPECT_EQ(port.writeFrames(dataPackets('G', 0, database).mid(3 * 64, 64)), EIO);
    }
    // The first event is the plug-in at start and the second the unplug. Waiting for both means
    // the transfer line can be looked up without polling for it.
    ASSERT_TRUE(sim.waitForJournal(u"event"_s, 2));
    const QList<QJsonObject> transfers = sim.journalWith(u"transfer"_s);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_FALSE(transfers[0].value(u"closed"_s).toBool());
    EXPECT_EQ(transfers[0].value(u"packets"_s).toInt(), 3);
    // The hash covers only the content that arrived, 3 * 60 = 180 bytes, without the four header
    // bytes of each packet.
    EXPECT_EQ(transfers[0].value(u"sha256"_s).toString(), sha256(database.left(180)));
    EXPECT_EQ(sim.journalWith(u"event"_s).last().value(u"event"_s).toString(), u"unplugged"_s);
    EXPECT_TRUE(sim.stateFile(u"database.bin"_s).isEmpty());

    // Plugged back in, it works again and does not unplug a second time.
    ::kill(sim.pid(), SIGUSR2);
    // The signal is handled in the other process some time after kill() returns, so the port can
    // be opened only once the link is back.
    ASSERT_TRUE(waitUntil([&] { return linkExists(sim.link()); }));
    Port again(sim.link());
    ASSERT_TRUE(again.isOpen());
    // This sends all five data packets and the closing one, passing the count of three again.
    // Complete storage shows that the option fires once per run.
    ASSERT_EQ(again.writeFrames(transfer('G', 0, database)), 0);
    // The cut-off transfer already has a line of its own, so the complete one is the second.
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 2));
    EXPECT_EQ(sim.stateFile(u"database.bin"_s), database);
    EXPECT_TRUE(linkExists(sim.link()));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(DetectorSimProgram, StallsAfterTheGivenPacketUntilUnplugged)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--stall-after-packets"_s, u"3"_s}));
    // The program's own transport is used here because its write gives up after a timeout. Port
    // opens the pty in blocking mode, and its write would hang once the stalled simulator left the
    // buffers full.
    corvane::PosixSerialTransport port(/*writeTimeoutMs=*/200);
    ASSERT_TRUE(port.open(sim.link()));
    port.configure();
    // Far more than the pty holds: once it stops reading, a write runs out
    // of room.
    const QByteArray frames = dataPackets('G', 0, randomBytes(60 * 2000, 21));
    // Counts the bytes in accepted frames. The loop ends at the first refused frame, or at 2000 *
    // 64 = 128000 bytes if nothing ever stalls, which the check below reports as a failure.
    qsizetype written = 0;
    while (written < frames.size() && port.writeFrame(frames.constData() + written, 64))
        written += 64;
    EXPECT_LT(written, frames.size()) << "a stalled detector takes no more";
    ASSERT_TRUE(sim.waitForJournal(u"event"_s, 2));
    EXPECT_EQ(sim.journalWith(u"event"_s).last().value(u"event"_s).toString(), u"stalled"_s);
    port.close();

    // Unplugged and back, it reads again.
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(sim.plugBack());
    Port again(sim.link());
    ASSERT_TRUE(again.isOpen());
    ASSERT_EQ(again.writeFrames(infoRequest()), 0);
    EXPECT_EQ(again.read(24).size(), 24);
}

TEST(DetectorSimProgram, SignalsUnplugAndPlugBackIn)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    const QByteArray sound = randomBytes(500, 16);
    {
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // 500 bytes would need nine packets. Sending two and no closing packet leaves the transfer
        // open when the signal comes.
        ASSERT_EQ(port.writeFrames(dataPackets('S', 3, sound).left(2 * 64)), 0);
        // The journal's first line is the plug event; wait until both packets are in.
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        // The simulator takes frames in order, so an answer to the request means the two packets
        // before it were read. Without this wait the signal could overtake them and the count of 2
        // would be unreliable.
        ASSERT_EQ(port.read(24).size(), 24);

        ::kill(sim.pid(), SIGUSR1);
        ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
        EXPECT_EQ(port.writeFrames(infoRequest()), EIO);
        // Unplugging twice is the same as once.
        ::kill(sim.pid(), SIGUSR1);
    }
    // An open transfer gets its journal line when it is cut off, so this wait also covers the
    // handling of the unplug.
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    const QJsonObject cut = sim.journalWith(u"transfer"_s).first();
    EXPECT_EQ(cut.value(u"transfer"_s).toString(), u"S"_s);
    EXPECT_EQ(cut.value(u"byte1"_s).toInt(), 3);
    EXPECT_EQ(cut.value(u"sound"_s).toInt(), 3);
    EXPECT_EQ(cut.value(u"packets"_s).toInt(), 2);
    EXPECT_FALSE(cut.value(u"closed"_s).toBool());
    EXPECT_TRUE(sim.waitForOutput("sound 3 cut off after 2 data packets; nothing stored"));
    EXPECT_TRUE(sim.stateFile(u"sound-03.bin"_s).isEmpty());

    // The device is unplugged when the loop starts, and each round plugs it in, asks for its
    // identity and unplugs it again. Waiting on the link after each signal keeps the next one from
    // arriving too early.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ::kill(sim.pid(), SIGUSR2);
        ASSERT_TRUE(waitUntil([&] { return linkExists(sim.link()); }));
        {
            Port port(sim.link());
            ASSERT_TRUE(port.isOpen());
            ASSERT_EQ(port.writeFrames(infoRequest()), 0);
            EXPECT_EQ(port.read(24), expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2}));
        }
        ::kill(sim.pid(), SIGUSR1);
        ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
    }
    // One plug-in at start, one unplug, then two events in each of two rounds make six. The
    // repeated SIGUSR1 must add none: an extra "unplugged" would break the strict alternation
    // compared below.
    ASSERT_TRUE(sim.waitForJournal(u"event"_s, 6));
    const QList<QJsonObject> events = sim.journalWith(u"event"_s);
    QStringList names;
    for (const QJsonObject &e : events)
        names << e.value(u"event"_s).toString();
    EXPECT_EQ(names, (QStringList{u"plugged"_s, u"unplugged"_s, u"plugged"_s, u"unplugged"_s, u"plugged"_s,
                                  u"unplugged"_s}));
    // Unplugged at exit: nothing to remove, still a clean exit.
    EXPECT_EQ(sim.stop(), 0);
}

// A device that restarts with new firmware: gone once a firmware image has
// closed right, back after the given time with the version written.
TEST(DetectorSimProgram, RestartsAfterAFirmwareImage)
{
    // Bytes 15 to 17 of the answer hold the three database numbers and bytes 18 to 21 the firmware
    // version as four characters without its dot, so mid(15, 7) takes both.
    const auto versions = [](const QString &link) {
        Port port(link);
        if (!port.isOpen() || port.writeFrames(infoRequest()) != 0)
            return QByteArray();
        return port.read(24).mid(15, 7);
    };
    const auto events = [](const Sim &sim) {
        QStringList names;
        for (const QJsonObject &e : sim.journalWith(u"event"_s))
            names << e.value(u"event"_s).toString();
        return names;
    };
    const QByteArray filler = randomBytes(300, 31);
    // The restart option is given in every case. The restarts field says whether the wire content
    // should trigger it, and versionsAfter is what the device must report afterwards.
    struct Case
    {
        const char *what;
        QStringList options;
        QByteArray wire;
        bool restarts;
        QByteArray versionsAfter;
    };
    // Version 16.3.26 becomes the bytes 10 03 1a, and 02.17 the text "0217". The last case sends
    // 17 tag bytes plus 300 of filler, 317 in all, but closes with a length of 900, so neither the
    // restart nor the new version may happen.
    const Case cases[] = {
        {"a firmware image", {}, transfer('P', 0, "CORVANE-FW 02.17\n"_ba + filler), true, fromHex("0f0c0f") + "0217"},
        {"kept version", {u"--keep-version"_s}, transfer('P', 0, "CORVANE-FW 02.17\n"_ba + filler), true,
         fromHex("0f0c0f") + "0105"},
        {"a database image", {}, transfer('G', 0, "CORVANE-DB 16.3.26\n"_ba + filler), false,
         fromHex("10031a") + "0105"},
        {"a firmware image with a wrong length",
         {}, dataPackets('P', 0, "CORVANE-FW 02.17\n"_ba + filler) + closingPacket('P', 900), false,
         fromHex("0f0c0f") + "0105"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim;
        ASSERT_TRUE(sim.start(QStringList{u"--restart-after-firmware"_s, u"1"_s} + c.options));
        {
            Port port(sim.link());
            ASSERT_TRUE(port.isOpen());
            ASSERT_EQ(port.writeFrames(c.wire), 0);
            // The journal line shows that the simulator has dealt with the closing packet, so what
            // follows looks at its reaction and not at bytes still on their way.
            ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
            if (c.restarts) {
                // The link is missing only for the restart time. waitUntil looks about every 5 ms,
                // often enough to see the gap before the link returns.
                ASSERT_TRUE(waitUntil([&] { return !linkExists(sim.link()); })) << "it goes away";
                EXPECT_EQ(port.writeFrames(infoRequest()), EIO) << "the old connection is dead";
            }
        }
        // For a restarting device this waits for the way back. In the other cases the link never
        // left and the wait ends at once.
        ASSERT_TRUE(waitUntil([&] { return linkExists(sim.link()); }));
        EXPECT_EQ(versions(sim.link()), c.versionsAfter);
        if (c.restarts) {
            ASSERT_TRUE(sim.waitForJournal(u"event"_s, 3));
            EXPECT_EQ(events(sim), (QStringList{u"plugged"_s, u"unplugged"_s, u"plugged"_s}));
            // Index 1 is the unplug between the two plug-ins. Its reason shows that the firmware
            // caused it.
            EXPECT_EQ(sim.journalWith(u"event"_s).at(1).value(u"reason"_s).toString(), u"restart after firmware"_s);
        } else {
            EXPECT_EQ(events(sim), QStringList{u"plugged"_s});
        }
        EXPECT_EQ(sim.stop(), 0);
    }
}

TEST(DetectorSimProgram, LinkHandling)
{
    // A stale link from an earlier run is replaced.
    {
        Sim sim;
        // The link is made to point at a path that does not exist. linkExists() uses lstat, which
        // looks at the link itself and so sees dangling ones too.
        ASSERT_TRUE(QFile::link(u"/nonexistent/pts/99"_s, sim.link()));
        ASSERT_TRUE(sim.start());
        EXPECT_TRUE(QFileInfo(sim.link()).symLinkTarget().startsWith(u"/dev/pts/"_s));
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_FALSE(linkExists(sim.link()));
    }
    // A real file is not ours to replace.
    {
        Sim sim;
        // This Sim is never started and only lends its temporary folder and link path, where an
        // ordinary file now stands.
        QFile file(sim.link());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        // The program is run directly and to its end, since it is expected to refuse and exit by
        // itself. Code 1 marks this failure, while bad usage gives 2.
        const CliRun run = CliRunner("corvane-detector-sim").timeout(kDeadlineMs).run({u"--link"_s, sim.link()});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "keep me"_ba);
    }
    // SIGINT exits as cleanly as SIGTERM.
    {
        Sim sim;
        ASSERT_TRUE(sim.start());
        ::kill(sim.pid(), SIGINT);
        EXPECT_TRUE(waitUntil([&] { return !linkExists(sim.link()); }));
        // The plug-in at start and the exit make two events. Waiting for both keeps last() from
        // returning the first one.
        EXPECT_TRUE(sim.waitForJournal(u"event"_s, 2));
        EXPECT_EQ(sim.journalWith(u"event"_s).last().value(u"event"_s).toString(), u"exit"_s);
    }
}

TEST(DetectorSimProgram, HelpAndBadUsage)
{
    const CliRunner sim = CliRunner("corvane-detector-sim").timeout(kDeadlineMs);
    const CliRun help = sim.run({u"--help"_s});
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exitCode, 0);
    const QString &text = help.out;
    // A new option, board name, tag format or signal belongs in this list as well as in the help
    // text, because the check is a plain substring search of standard output.
    for (const QString &word : {u"--link"_s, u"--journal"_s, u"--state"_s, u"--model"_s, u"--serial"_s, u"--db"_s,
                                u"--fw"_s, u"--plate"_s, u"--no-answer"_s, u"--short-answer"_s,
                                u"--unplug-after-packets"_s, u"--stall-after-packets"_s, u"--rate"_s,
                                u"--restart-after-firmware"_s, u"--keep-version"_s,
                                u"--board"_s, u"echo"_s, u"chatty"_s, u"junk24"_s, u"--answer-after"_s,
                                u"CORVANE-DB D.M.YY"_s,
                                u"CORVANE-FW XX.XX"_s, u"SIGUSR1"_s, u"SIGUSR2"_s})
        EXPECT_TRUE(text.contains(word)) << word.toStdString();

    // The three cases are no arguments at all, a database version with two parts where three are
    // needed, and an unknown option. Each must exit with 2 and say something on standard error.
    for (const QStringList &args : {QStringList{}, QStringList{u"--link"_s, u"/tmp/x"_s, u"--db"_s, u"1.2"_s},
                                    QStringList{u"--link"_s, u"/tmp/x"_s, u"--what"_s}}) {
        const CliRun bad = sim.run(args);
        ASSERT_TRUE(bad.finished);
        EXPECT_EQ(bad.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(bad.stdErr.isEmpty());
    }
}

} // namespace
