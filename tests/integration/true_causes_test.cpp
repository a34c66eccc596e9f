// Failures that are not what they look like are named as what they are: a
// libcurl that cannot be loaded is no missing connection, and a runtime
// folder where the instance lock cannot be made is no second instance.
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "app/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

const QString kAlreadyRunning = u"Приложение для управления радаром Corvane уже запущено!"_s;

// A libcurl.so.4 that the loader finds first and cannot load (a file that is
// no library), or does not find at all: the exchange says libcurl cannot be
// loaded, with the loader's reason, and never that the server is out of reach.
TEST(TrueCauses, LibcurlThatCannotBeLoadedIsNamed)
{
    test::SimulatedServer server;
    ASSERT_TRUE(server.ready());
    QTemporaryDir libraries;
    test::writeFile(libraries.filePath(u"libcurl.so.4"_s), "not a library");
    QTemporaryDir home;
    const test::CliRun run = test::CliRunner()
                                 .set(u"LD_LIBRARY_PATH"_s, libraries.path())
                                 .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                                 .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                                 .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
                                 .run({u"--server"_s, server.base(), u"reset-login"_s, u"--yes"_s});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"Не удалось загрузить libcurl: "_s)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(libraries.filePath(u"libcurl.so.4"_s))) << "the loader's reason names the file";
    EXPECT_FALSE(run.err.contains(u"Не удалось подключиться"_s)) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(u"Не удалось подключиться"_s)) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(u"не загружается libcurl"_s)) << run.err.toStdString();
    EXPECT_TRUE(server.journal().isEmpty());
}

// What a start says when its lock cannot be made, through the real start-up
// with its box recorded.
QList<test::ShownBox> startIn(const QString &lockDirectory)
{
    auto dialogs = std::make_shared<test::RecordingDialogs>();
    StartupOptions options;
    options.lockDirectory = lockDirectory;
    options.dialogs = dialogs;
    options.startupPauseMs = 0;
    options.quit = [] {};
    EXPECT_EQ(runUpdater(*qApp, options), 0);
    return dialogs->boxes;
}

TEST(TrueCauses, LockThatCannotBeMadeIsNamed)
{
    QTemporaryDir runtime;
    const QString missing = runtime.filePath(u"gone"_s);
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    const QList<test::ShownBox> boxes = startIn(missing);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes[0].text.contains(kAlreadyRunning)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.startsWith(u"Не удалось создать файл блокировки "_s + missing + u"/Tovark.lock"_s))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, u"Ошибка"_s);
    EXPECT_EQ(boxes[0].icon, Frontend::Icon::Error);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "no window was created";
}

// The child of the next case, in a process of its own: a runtime folder on a
// small file system of its own (a mount namespace of its own), filled up.
// Exit 77 where this system does not allow the mount.
TEST(TrueCauses, FullFolderChild)
{
    const QString folder = qEnvironmentVariable("CORVANE_TEST_FULL_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by FullRuntimeFolderIsNamed";
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("corvane-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
        std::_Exit(77);
    QFile filler(folder + u"/filler"_s);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    const QList<test::ShownBox> boxes = startIn(folder);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes[0].text.contains(kAlreadyRunning)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << boxes[0].text.toStdString();
}

TEST(TrueCauses, FullRuntimeFolderIsNamed)
{
    QTemporaryDir folder;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"CORVANE_TEST_FULL_FOLDER"_s, folder.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=TrueCauses.FullFolderChild"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        GTEST_SKIP() << "no mount namespace here to fill a folder in";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

} // namespace
