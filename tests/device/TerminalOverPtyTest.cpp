// corvane-cli against a detector played by the test on a pseudo-terminal,
// for answers the simulator never gives.
#include "CliRunner.h"
#include "InfoAnswer.h"
#include "PtyPair.h"
#include "TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;
using corvane::test::CliRun;
using corvane::test::CliRunner;
using corvane::test::InfoAnswer;
using corvane::test::PtyPair;

namespace {

CliRun runCli(const QStringList &args)
{
    return CliRunner().unset(u"CORVANE_PORT"_s).run(args);
}

TEST(TerminalOverPty, ControlCharactersFromTheDetectorDoNotReachTheTerminal)
{
    // An answer whose firmware holds an escape sequence is no detector's: it
    // is never printed, and the device, giving it twice, is told apart as
    // another one.
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    std::thread detector([&] {
        while (pty.readMaster(64, 2000).size() == 64)
            pty.writeMaster(InfoAnswer().firmware("\x1b[2J").bytes());
    });
    const CliRun info = runCli({u"--port"_s, pty.slavePath(), u"info"_s});
    detector.join();
    EXPECT_EQ(info.exitCode, 1) << info.err.toStdString();
    EXPECT_TRUE(info.err.contains(corvane::test::shown("HistoryTexts", "another device"))) << info.err.toStdString();
    EXPECT_FALSE(info.out.contains(u"Версия прошивки"_s)) << info.out.toStdString();
    EXPECT_FALSE((info.out + info.err).contains(QChar(0x1b)));
}

// Written is not taken: a detector silent after the image has not confirmed it.
TEST(TerminalOverPty, SilenceAfterTheTransferIsNeitherASuccessNorTheVersions)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    QTemporaryDir dir;
    const QString file = dir.filePath(u"db.bin"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'f'));
    }
    // Answers the identification (twice: first contact) and the check before
    // the write, takes the 17 data packets and the closing packet, then says
    // nothing to the requests after them, for the whole time the program
    // waits for its answer.
    QByteArray afterwards;
    int unanswered = 0;
    std::thread detector([&] {
        for (int request = 0; request < 3; ++request) {
            if (pty.readMaster(64).size() == 64)
                pty.writeMaster(InfoAnswer().bytes());
        }
        pty.readMaster(18 * 64);
        afterwards = pty.readMaster(64);
        while (pty.readMaster(64, 3000).size() == 64)
            ++unanswered;
    });
    const CliRun load = runCli({u"--port"_s, pty.slavePath(), u"load-db"_s, file});
    detector.join();
    EXPECT_EQ(afterwards.left(4), QByteArray("info"));
    EXPECT_GE(unanswered, 5) << "asked again and again while it may be busy";
    EXPECT_EQ(load.exitCode, 1) << "the image went out, but the detector did not confirm it";
    EXPECT_FALSE(load.err.contains(u"успешно"_s)) << load.err.toStdString();
    EXPECT_TRUE(load.err.contains(u"Ожидание ответа прибора…"_s)) << load.err.toStdString();
    EXPECT_TRUE(load.err.contains(u"Прибор не подтвердил запись базы данных"_s)) << load.err.toStdString();
    EXPECT_TRUE(load.err.contains(u"Ошибка: Прибор не подтвердил запись базы данных."_s)) << load.err.toStdString();
    EXPECT_FALSE(load.out.contains(u"Версия прошивки"_s)) << "the old versions are not the detector's now";
    EXPECT_TRUE(load.err.contains(u"не ответил после передачи"_s)) << load.err.toStdString();
}

} // namespace
