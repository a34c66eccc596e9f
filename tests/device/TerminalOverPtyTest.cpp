// corvane-cli against a detector played by the test on a pseudo-terminal,
// for answers the simulator never gives.
#include "PtyPair.h"
#include "TestUtil.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;
using corvane::test::PtyPair;

namespace {

// Model 3, serial SERIAL000001, database 15.12.2015, board 1.2, and the given
// four firmware bytes.
QByteArray answerWithFirmware(const QByteArray &firmware)
{
    return QByteArray("\x00\x03", 2) + "SERIAL000001" + '\0' + "\x0F\x0C\x0F" + firmware + "\x01\x02";
}

struct CliRun
{
    int exitCode;
    QString out;
    QString err;
};

CliRun runCli(const QStringList &args)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"CORVANE_PORT"_s);
    cli.setProcessEnvironment(env);
    cli.start(corvane::test::binPath("corvane-cli"), args);
    cli.waitForFinished(60000);
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            QString::fromLocal8Bit(cli.readAllStandardOutput()), QString::fromLocal8Bit(cli.readAllStandardError())};
}

TEST(TerminalOverPty, ControlCharactersFromTheDetectorDoNotReachTheTerminal)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    std::thread detector([&] {
        if (pty.readMaster(64).size() == 64)
            pty.writeMaster(answerWithFirmware("\x1b[2J"));
    });
    const CliRun info = runCli({u"--port"_s, pty.slavePath(), u"info"_s});
    detector.join();
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(u"Версия прошивки: ?[.2J"_s)) << info.out.toStdString();
    EXPECT_FALSE(info.out.contains(QChar(0x1b)));
}

TEST(TerminalOverPty, SilenceAfterTheTransferIsNotShownAsTheVersions)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    QTemporaryDir dir;
    const QString file = dir.filePath(u"fw.bin"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'f'));
    }
    // Answers the first request, takes the 17 data packets and the closing
    // packet, then says nothing to the second request.
    QByteArray afterwards;
    std::thread detector([&] {
        if (pty.readMaster(64).size() == 64)
            pty.writeMaster(answerWithFirmware("0105"));
        pty.readMaster(18 * 64);
        afterwards = pty.readMaster(64);
    });
    const CliRun load = runCli({u"--port"_s, pty.slavePath(), u"load-fw"_s, file});
    detector.join();
    EXPECT_EQ(afterwards.left(4), QByteArray("info"));
    EXPECT_EQ(load.exitCode, 0) << "the image and the closing packet went out";
    EXPECT_TRUE(load.out.contains(u"Файл прошивки успешно загружен"_s));
    EXPECT_FALSE(load.out.contains(u"Версия прошивки"_s)) << "the old versions are not the detector's now";
    EXPECT_TRUE(load.err.contains(u"did not answer after the transfer"_s)) << load.err.toStdString();
}

} // namespace
