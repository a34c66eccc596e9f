// Tests of the real corvane-detector-sim on a pseudo-terminal: the answer it
// gives, what it stores and journals of what is written into it, and how it
// plays another board or a device that keeps its version.

#include "SimFrames.h"
#include "SimOnPty.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace corvane::test;

namespace {

// Each case starts a simulator of its own, compares two answers byte for byte with one built by
// the tests' encoder, then checks the journal and the clean-up at exit.
TEST(DetectorSimProgram, AnswersInfoWithTheConfiguredIdentity)
{
    struct Case {
        QStringList options;
        QByteArray answer;
    };
    // The second case picks values that expose encoding mistakes. Model 258 is 0x0102, so swapped
    // bytes would show. The serial mixes letter case and holds 00, ff, 0a and 0d, and the firmware
    // version has letters, travelling as "Ab9z" once expectedAnswer() drops the dot.
    const Case cases[] = {
        {{}, expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2})},
        {{u"--model"_s, u"258"_s, u"--serial"_s, u"12AB00ff0a0d000000000001"_s, u"--db"_s, u"5.3.16"_s, u"--fw"_s,
          u"Ab.9z"_s, u"--plate"_s, u"3.14"_s},
         expectedAnswer(258, "12ab00ff0a0d000000000001", {5, 3, 16}, "Ab.9z", {3, 14})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        // Guards the expectation itself, because the reads below ask for exactly 24 bytes.
        ASSERT_EQ(c.answer.size(), 24);
        Sim sim;
        ASSERT_TRUE(sim.start(c.options));
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // Twice, as a program identifies again after every database or firmware load.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(port.writeFrames(infoRequest()), 0);
            EXPECT_EQ(port.read(24), c.answer);
        }
        // The answer can reach the port before its journal line is written, so wait for both lines
        // before reading the first.
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
        const QJsonObject line = sim.journalWith(u"frame"_s).first();
        EXPECT_EQ(line.value(u"frame"_s).toString(), u"info"_s);
        EXPECT_TRUE(line.value(u"answered"_s).toBool());
        EXPECT_EQ(line.value(u"bytes"_s).toInt(), 24);
        EXPECT_TRUE(line.value(u"padding_ok"_s).toBool());
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_FALSE(linkExists(sim.link()));
    }
}

TEST(DetectorSimProgram, StoresTransfersByteForByte)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());

    // The sizes sit around the 60-byte packet limit: 3001 bytes take 51 packets with one byte in
    // the last, 60 fill exactly one, and 61 spill a single byte into a second.
    const QByteArray database = randomBytes(3001, 10);
    const QByteArray firmware = randomBytes(60, 11);
    const QByteArray sound = randomBytes(61, 12);
    // All three transfers go out back to back without waiting, so the simulator has to separate
    // them by their closing packets alone.
    ASSERT_EQ(port.writeFrames(transfer('G', 0, database) + transfer('P', 0, firmware) + transfer('S', 7, sound)), 0);
    // A frame no detector knows is journalled with its bytes.
    QByteArray unknown = QByteArray(64, '\0');
    // The first and last bytes are set and the rest are zero, so the journalled hex matches only
    // if the whole 64-byte frame was kept.
    unknown[0] = 'Z';
    unknown[63] = '\x7f';
    ASSERT_EQ(port.writeFrames(unknown), 0);

    // The unknown frame was sent last. Once its line is there, the three transfers before it have
    // been journalled too.
    ASSERT_TRUE(sim.waitForJournal(u"hex"_s, 1));
    const QList<QJsonObject> transfers = sim.journalWith(u"transfer"_s);
    ASSERT_EQ(transfers.size(), 3);
    struct Expected {
        const char *kind;
        int byte1;
        QByteArray content;
        QString file;
    };
    // The order is that of sending, as the loop pairs these entries with the journal lines by
    // index.
    const Expected expected[] = {
        {"G", 0, database, u"database.bin"_s},
        {"P", 0, firmware, u"firmware.bin"_s},
        {"S", 7, sound, u"sound-07.bin"_s},
    };
    for (int i = 0; i < 3; ++i) {
        const Expected &e = expected[i];
        SCOPED_TRACE(e.kind);
        const QJsonObject &line = transfers[i];
        EXPECT_EQ(line.value(u"transfer"_s).toString(), QLatin1String(e.kind));
        EXPECT_EQ(line.value(u"byte1"_s).toInt(), e.byte1);
        // Rounds up to whole packets: (3001 + 59) / 60 = 51. The closing packet is not counted.
        EXPECT_EQ(line.value(u"packets"_s).toInt(), (e.content.size() + 59) / 60);
        EXPECT_EQ(line.value(u"length"_s).toInteger(), e.content.size());
        EXPECT_EQ(line.value(u"sha256"_s).toString(), sha256(e.content));
        EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
        EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
        EXPECT_TRUE(line.value(u"padding_ok"_s).toBool());
        EXPECT_TRUE(line.value(u"closed"_s).toBool());
        EXPECT_EQ(sim.stateFile(e.file), e.content);
    }
    EXPECT_EQ(sim.journalWith(u"hex"_s).first().value(u"hex"_s).toString(), QString::fromLatin1(unknown.toHex()));
    // Only the images and nothing half-written lie in the folder.
    EXPECT_EQ(QDir(sim.stateDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"database.bin"_s, u"firmware.bin"_s, u"sound-07.bin"_s}));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(DetectorSimProgram, KeepsUpWithAFullSizeDatabase)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // The largest database a file may hold: 52,412 packets, the last with 44 bytes.
    const QByteArray database = randomBytes(3144704, 13);
    const QByteArray wire = transfer('G', 0, database);
    // 52412 data packets and one closing packet. The packet numbers stay below 65536, so the
    // 16-bit counter does not wrap even at this size.
    ASSERT_EQ(wire.size(), 52413LL * 64);
    // Checks the test's own encoder: 3144704 is 0x002ffc00, sent with the highest byte first after
    // the kind and three ff bytes.
    ASSERT_EQ(wire.right(64).left(8), fromHex("47ffffff002ffc00"));
    ASSERT_EQ(port.writeFrames(wire), 0);

    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    const QJsonObject line = sim.journalWith(u"transfer"_s).first();
    EXPECT_EQ(line.value(u"packets"_s).toInt(), 52412);
    EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
    // The hash and the stored file are compared separately, so a failure tells whether the bytes
    // went wrong on reception or on storing.
    EXPECT_EQ(line.value(u"sha256"_s).toString(), sha256(database));
    EXPECT_EQ(sim.stateFile(u"database.bin"_s), database);
}

TEST(DetectorSimProgram, PacesReadingAtTheGivenRate)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--rate"_s, u"40000"_s}));
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // Bigger than the pty's buffers, so the writer has to wait for the reader.
    const QByteArray firmware = randomBytes(30000, 14);
    // 30000 bytes make 500 data packets and a closing one, with a request on either side. Port
    // writes in blocking mode, so a slow reader delays this call and does not make it fail.
    ASSERT_EQ(port.writeFrames(infoRequest() + transfer('P', 0, firmware) + infoRequest()), 0);
    // Two answers of 24 bytes. The second can come only after the whole transfer has been read,
    // which shows that pacing kept the frames in order and in step.
    EXPECT_EQ(port.read(48).size(), 48);
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    const QJsonObject line = sim.journalWith(u"transfer"_s).first();
    EXPECT_TRUE(line.value(u"numbering_ok"_s).toBool());
    EXPECT_TRUE(line.value(u"length_ok"_s).toBool());
    EXPECT_EQ(sim.stateFile(u"firmware.bin"_s), firmware);
}

TEST(DetectorSimProgram, ShortAnswerIs23Bytes)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--short-answer"_s}));
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    const QByteArray full = expectedAnswer(3, "0123456789abcdef01234567", {15, 12, 15}, "01.05", {1, 2});
    // Two answers back to back: a 24th byte would shift the second one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        // Reading exactly 23 bytes leaves any surplus byte in the pty, where it would become the
        // first byte of the next round's read.
        EXPECT_EQ(port.read(23), full.left(23));
    }
    ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
    EXPECT_EQ(sim.journalWith(u"frame"_s).first().value(u"bytes"_s).toInt(), 23);
    // The second answer has no later read to expose a surplus byte, so this looks for one after
    // it.
    EXPECT_TRUE(port.readStray().isEmpty());
}

TEST(DetectorSimProgram, NoAnswerStaysSilent)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--no-answer"_s}));
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    ASSERT_EQ(port.writeFrames(infoRequest()), 0);
    // The journal line proves that the request was read. Silence checked before that could simply
    // mean the simulator had not got to it yet.
    ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 1));
    const QJsonObject line = sim.journalWith(u"frame"_s).first();
    EXPECT_FALSE(line.value(u"answered"_s).toBool());
    EXPECT_EQ(line.value(u"bytes"_s).toInt(), 0);
    EXPECT_TRUE(port.readStray().isEmpty());
    // Transfers are still taken.
    ASSERT_EQ(port.writeFrames(transfer('S', 1, "abc"_ba)), 0);
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 1));
    // File names pad the sound number to two digits, while the journal and the printed message
    // give it as plain 1.
    EXPECT_EQ(sim.stateFile(u"sound-01.bin"_s), "abc"_ba);
    EXPECT_EQ(sim.journalWith(u"transfer"_s).first().value(u"sound"_s).toInt(), 1);
    EXPECT_TRUE(sim.waitForOutput("sound 1 stored: 3 bytes"));
}

// The frames a board journalled, by kind.
QStringList framesIn(const Sim &sim)
{
    // Keeps the journal's order, so callers can compare the list with the order in which they sent
    // the frames.
    QStringList frames;
    for (const QJsonObject &line : sim.journalWith(u"frame"_s))
        frames.append(line.value(u"frame"_s).toString());
    return frames;
}

TEST(DetectorSimProgram, AnotherBoardPlaysItsPartAndJournalsWhatReachedIt)
{
    const QByteArray junk = fromHex("0001a55ac33c0ff096691122334400ffff7f010203040000");
    // The junk is as long as a real answer, so a program cannot tell this board from a detector by
    // length alone.
    ASSERT_EQ(junk.size(), 24);
    const QByteArray data = dataPacket('G', 0, 1, "abc");
    {
        SCOPED_TRACE("echo");
        Sim sim;
        ASSERT_TRUE(sim.start({u"--board"_s, u"echo"_s}));
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        ASSERT_EQ(port.writeFrames(infoRequest() + data), 0);
        // 128 bytes are the two 64-byte frames. The data packet is echoed like the request, and no
        // info answer is mixed in.
        EXPECT_EQ(port.read(128), infoRequest() + data) << "every byte comes back";
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
        EXPECT_EQ(framesIn(sim), QStringList({u"info"_s, u"data"_s}));
        EXPECT_TRUE(sim.journalWith(u"transfer"_s).isEmpty()) << "a board stores nothing";
    }
    {
        SCOPED_TRACE("junk24");
        Sim sim;
        ASSERT_TRUE(sim.start({u"--board"_s, u"junk24"_s}));
        Port port(sim.link());
        ASSERT_TRUE(port.isOpen());
        // Two rounds show that the same 24 bytes come for each request and that nothing left over
        // from the first shifts the second.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(port.writeFrames(infoRequest()), 0);
            EXPECT_EQ(port.read(24), junk);
        }
        EXPECT_TRUE(port.readStray().isEmpty()) << "24 bytes a request, nothing more";
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 2));
        EXPECT_EQ(framesIn(sim), QStringList({u"info"_s, u"info"_s}));
        EXPECT_EQ(sim.journalWith(u"frame"_s).first().value(u"bytes"_s).toInt(), 24);
    }
    {
        SCOPED_TRACE("chatty");
        Sim sim;
        ASSERT_TRUE(sim.start({u"--board"_s, u"chatty"_s}));
        // Lines come unasked, before anything is written and also after a
        // request, which gets no answer of its own. The port is left as the
        // board set it (raw), so that none of its lines echo back into it.
        Port port(sim.link(), false);
        ASSERT_TRUE(port.isOpen());
        // Read before any write, so these bytes cannot be a reaction to a request.
        const QByteArray unasked = port.read(200);
        EXPECT_EQ(unasked.size(), 200);
        EXPECT_TRUE(unasked.contains("$GP")) << unasked.constData();
        ASSERT_EQ(port.writeFrames(infoRequest()), 0);
        // The lines go on after the request. The journal check below confirms that the board did
        // not count them as an answer to it.
        EXPECT_EQ(port.read(200).size(), 200);
        ASSERT_TRUE(sim.waitForJournal(u"frame"_s, 1));
        EXPECT_EQ(framesIn(sim), QStringList({u"info"_s})) << "its own lines never come back to it";
        EXPECT_FALSE(sim.journalWith(u"frame"_s).first().value(u"answered"_s).toBool());
    }
}

TEST(DetectorSimProgram, VersionTagsChangeTheNextAnswer)
{
    // Opens a port for one request and closes it on return. The empty array it gives on failure
    // makes versions() empty as well, so the comparison fails visibly.
    auto identify = [](const QString &link) {
        Port port(link);
        if (!port.isOpen() || port.writeFrames(infoRequest()) != 0)
            return QByteArray();
        return port.read(24);
    };
    auto versions = [](const QByteArray &answer) { return answer.mid(15, 7); };
    const QByteArray filler = randomBytes(200, 17);

    Sim sim;
    ASSERT_TRUE(sim.start());
    // Records the starting point, database 15.12.15 and firmware 01.05, so that each later change
    // can be put down to a step.
    EXPECT_EQ(versions(identify(sim.link())), fromHex("0f0c0f") + "0105");

    struct Step {
        const char *name;
        QByteArray wire;
        QByteArray versions;
    };
    const QByteArray db = "CORVANE-DB 16.3.26\n"_ba + filler;
    // The content is 19 tag bytes plus 200 of filler, 219 in all, while the closing packet claims
    // 400.
    QByteArray badLength = dataPackets('G', 0, "CORVANE-DB 17.4.27\n"_ba + filler) + closingPacket('G', 400);
    // The steps build on each other, so their order matters. The first two each change one version
    // and leave the other alone. The remaining four must change nothing: a missing tag keeps
    // 16.3.26 and does not bring back the default, and a tag counts only in a transfer of its own
    // kind with the right length.
    const Step steps[] = {
        {"database tag", transfer('G', 0, db), fromHex("10031a") + "0105"},
        {"firmware tag", transfer('P', 0, "CORVANE-FW 02.17\n"_ba + filler), fromHex("10031a") + "0217"},
        {"database without a tag", transfer('G', 0, filler), fromHex("10031a") + "0217"},
        {"firmware tag sent as a database", transfer('G', 0, "CORVANE-FW 03.00\n"_ba), fromHex("10031a") + "0217"},
        {"tagged database with a wrong length", badLength, fromHex("10031a") + "0217"},
        {"tagged sound", transfer('S', 2, "CORVANE-DB 1.1.1\n"_ba), fromHex("10031a") + "0217"},
    };
    // Each step adds one transfer line, the one with the wrong length included, so the running
    // count tells when the current step has been handled.
    qsizetype transfers = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        {
            Port port(sim.link());
            ASSERT_TRUE(port.isOpen());
            ASSERT_EQ(port.writeFrames(step.wire), 0);
        }
        ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, ++transfers));
        EXPECT_EQ(versions(identify(sim.link())), step.versions);
    }
    // The first simulator must have ended before another one takes over its state folder.
    EXPECT_EQ(sim.stop(), 0);

    // A restarted detector remembers what was written into it, over --db and --fw.
    Sim restarted;
    // Has to come before start(), so that the new process begins with the old folder. The options
    // then name different versions, which must lose to the remembered ones.
    restarted.setStateDir(sim.stateDir());
    ASSERT_TRUE(restarted.start({u"--db"_s, u"1.1.11"_s, u"--fw"_s, u"00.01"_s}));
    EXPECT_EQ(versions(identify(restarted.link())), fromHex("10031a") + "0217");
    EXPECT_EQ(restarted.stop(), 0);
}

// A device that takes images but does not apply them: stored and journalled,
// its versions unchanged.
TEST(DetectorSimProgram, KeepVersionTakesImagesButNotTheirVersions)
{
    Sim sim;
    ASSERT_TRUE(sim.start({u"--keep-version"_s}));
    const QByteArray db = "CORVANE-DB 16.3.26\n"_ba + randomBytes(200, 32);
    const QByteArray fw = "CORVANE-FW 02.17\n"_ba + randomBytes(200, 33);
    Port port(sim.link());
    ASSERT_TRUE(port.isOpen());
    // The request follows both images in the same write, so the answer below is given after they
    // have been taken, not before.
    ASSERT_EQ(port.writeFrames(transfer('G', 0, db) + transfer('P', 0, fw) + infoRequest()), 0);
    EXPECT_EQ(port.read(24).mid(15, 7), fromHex("0f0c0f") + "0105");
    ASSERT_TRUE(sim.waitForJournal(u"transfer"_s, 2));
    for (const QJsonObject &line : sim.journalWith(u"transfer"_s))
        EXPECT_TRUE(line.value(u"closed"_s).toBool() && line.value(u"length_ok"_s).toBool());
    // Comparing the files shows that the images really were stored, and that only the versions
    // were held back.
    EXPECT_EQ(sim.stateFile(u"database.bin"_s), db);
    EXPECT_EQ(sim.stateFile(u"firmware.bin"_s), fw);
    EXPECT_EQ(sim.stop(), 0);
}

// A program that forgets raw mode has its bytes changed by the terminal
// (a newline becomes CR LF), and the simulator must not hide that.
TEST(DetectorSimProgram, LeavesTheTerminalCooked)
{
    Sim sim;
    ASSERT_TRUE(sim.start());
    Port cooked(sim.link(), /*raw=*/false);
    ASSERT_TRUE(cooked.isOpen());
    // Three newlines in the first packet, zeros after them, two packets.
    QByteArray content(120, '\0');
    std::memcpy(content.data(), "line\nline\nline\n", 15);
    // Three frames of 64 bytes grow from 192 to 195 on the way. The first 64 still start with 'G',
    // but the next two blocks each start with the zeros that end the packet before, so both are
    // journalled as unknown frames, and three bytes are left over.
    ASSERT_EQ(cooked.writeFrames(transfer('G', 0, content)), 0);
    // The three extra bytes push the later frames off their boundaries.
    ASSERT_TRUE(sim.waitForJournal(u"hex"_s, 2));
    // Any transfer line is acceptable except one that claims this content arrived whole: closed,
    // with the right length and the matching hash.
    for (const QJsonObject &line : sim.journalWith(u"transfer"_s))
        EXPECT_FALSE(line.value(u"closed"_s).toBool() && line.value(u"length_ok"_s).toBool()
                     && line.value(u"sha256"_s).toString() == sha256(content));
    // The closing packet never lines up with a frame boundary, so nothing completes the transfer
    // and no database may be stored.
    EXPECT_TRUE(sim.stateFile(u"database.bin"_s).isEmpty());
}

} // namespace
