// Start-up as the desktop sees it: one instance per user, a crashed
// instance's lock taken over, the terminal program's basic contract.
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "TestUtil.h"

#include "app/Startup.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"XDG_CONFIG_HOME"_s, runtime.path());
        first.setProcessEnvironment(env);
        first.setProgram(test::binPath("corvane-updater"));
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished();
        }
    }
    QString lockPath() const { return runtime.filePath(u"Tovark.lock"_s); }
    qint64 lockOwner() const
    {
        qint64 pid = 0;
        QString host, app;
        QLockFile probe(lockPath());
        return probe.getLockInfo(&pid, &host, &app) ? pid : 0;
    }

    QTemporaryDir runtime;
    QProcess first;
};

TEST_F(SingleInstance, SecondStartShowsOnlyTheWarningAndFirstRunsOn)
{
    first.start();
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return lockOwner() == first.processId(); }));

    auto dialogs = std::make_shared<test::RecordingDialogs>();
    StartupOptions options;
    options.lockDirectory = runtime.path();
    options.dialogs = dialogs;
    options.startupPauseMs = 0;
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    EXPECT_EQ(runUpdater(*qApp, options), 0);

    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text,
              u"Приложение для управления радаром Corvane уже запущено!\nПовторный запуск невозможен."_s);
    EXPECT_EQ(dialogs->boxes[0].caption, u"Внимание!"_s);
    EXPECT_EQ(dialogs->boxes[0].icon, Frontend::Icon::Warning);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "no window was created";

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(lockOwner(), first.processId()) << "the first instance keeps its lock";
}

TEST_F(SingleInstance, LockOfKilledInstanceDoesNotBlockTheNextStart)
{
    first.start();
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return lockOwner() == first.processId(); }));
    first.kill(); // SIGKILL: no chance to remove the lock
    first.waitForFinished();
    ASSERT_TRUE(QFile::exists(lockPath())) << "the crash left its lock behind";

    QProcess next;
    next.setProcessEnvironment(first.processEnvironment());
    next.start(test::binPath("corvane-updater"), {});
    ASSERT_TRUE(next.waitForStarted());
    EXPECT_TRUE(test::waitFor([&] { return lockOwner() == next.processId(); }))
        << "the next start took over the stale lock";
    EXPECT_EQ(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished();

    // An unreadable lock file (a crash while writing it) is not a live owner either.
    QFile::remove(lockPath());
    QFile empty(lockPath());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    InstanceLock lock(runtime.path());
    EXPECT_TRUE(lock.tryAcquire());
}

// Every start of the user's takes the same lock, whatever its environment
// says of the runtime folder: unset (sudo, ssh) or naming a folder that is
// not the user's own, it falls back to the same place.
TEST(SingleInstanceLock, OneFolderWhateverTheEnvironmentSays)
{
    QTemporaryDir other;
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                        | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });

    qunsetenv("XDG_RUNTIME_DIR");
    InstanceLock first;
    ASSERT_TRUE(first.tryAcquire());
    struct Row
    {
        const char *name;
        QByteArray runtimeDir; // empty: unset
    } rows[] = {
        {"unset", {}},
        {"open to everyone", QFile::encodeName(other.path())},
        {"not a folder", "/dev/null"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.runtimeDir.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", row.runtimeDir);
        InstanceLock second;
        EXPECT_FALSE(second.tryAcquire()) << "a second instance would start";
    }
}

TEST(WindowProgram, WithoutADisplaySaysSoAndPointsToTheTerminalProgram)
{
    // The desktop platforms (the default among them) need a display; Qt's
    // own answer to a missing one is an abort.
    const std::optional<QString> platforms[] = {std::nullopt, u"xcb"_s, u"wayland"_s, u"wayland;xcb"_s};
    for (const auto &platform : platforms) {
        SCOPED_TRACE(platform.value_or(u"(not set)"_s).toStdString());
        QTemporaryDir home;
        test::CliRunner runner("corvane-updater");
        runner.unset(u"DISPLAY"_s).unset(u"WAYLAND_DISPLAY"_s).unset(u"QT_QPA_PLATFORM"_s);
        runner.set(u"XDG_RUNTIME_DIR"_s, home.path()).set(u"XDG_CONFIG_HOME"_s, home.path());
        if (platform)
            runner.set(u"QT_QPA_PLATFORM"_s, *platform);
        const test::CliRun run = runner.timeout(30000).run({});
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.bySignal) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        // In the suite's language, Russian (the English notice: tests/language).
        EXPECT_TRUE(run.err.contains(u"дисплей не найден"_s)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"corvane-cli"_s)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"Reinstalling"_s));
    }
}

// The window answers its own options without a display, and refuses any
// other argument before it needs one: a mistyped option does not open it.
// Qt's start options (a session manager's -session ID) pass through to Qt.
TEST(WindowProgram, RefusesWhatItDoesNotTakeAndPassesQtsOwnOptions)
{
    struct Case { QStringList args; int exitCode; const char *stdoutHas; const char *stderrHas; };
    const Case cases[] = {
        {{u"--version"_s}, 0, "corvane-updater 1.0.0.0", ""},
        {{u"--help"_s}, 0, "--trace", ""},
        {{u"--bogus"_s}, 2, "", "неизвестный параметр '--bogus'"},
        {{u"--trace"_s, u"t.jsonl"_s, u"-x"_s}, 2, "", "неизвестный параметр '-x'"},
        {{u"file.bin"_s}, 2, "", "лишний аргумент 'file.bin'"},
        {{u"--help"_s, u"--bogus"_s}, 2, "", "Использование: corvane-updater"},
        {{u"--trace"_s}, 2, "", "для --trace нужен файл"},
        // Past the arguments to the display check: no display here.
        {{u"-session"_s, u"1234"_s, u"--trace=t.jsonl"_s}, 1, "", "дисплей не найден"},
        {{u"-platform"_s, u"xcb"_s, u"-reverse"_s}, 1, "", "дисплей не найден"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QTemporaryDir home;
        test::CliRunner runner("corvane-updater");
        runner.unset(u"DISPLAY"_s).unset(u"WAYLAND_DISPLAY"_s).unset(u"QT_QPA_PLATFORM"_s);
        runner.set(u"XDG_RUNTIME_DIR"_s, home.path()).set(u"XDG_CONFIG_HOME"_s, home.path());
        const test::CliRun run = runner.workingDirectory(home.path()).timeout(30000).run(c.args);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.bySignal) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.stdOut.contains(c.stdoutHas)) << run.out.toStdString();
        EXPECT_TRUE(run.stdErr.contains(c.stderrHas)) << run.err.toStdString();
    }
}

TEST(TerminalProgram, VersionHelpAndBadUsage)
{
    struct Case { QStringList args; int exitCode; const char *stdoutHas; const char *stderrHas; };
    const Case cases[] = {
        {{u"--version"_s}, 0, "corvane-cli 1.0.0.0", ""},
        {{u"--help"_s}, 0, "Команды:", ""},
        {{}, 2, "", "команда не указана"},
        {{u"frobnicate"_s}, 2, "", "неизвестная команда"},
        {{u"--no-such-option"_s}, 2, "", "no-such-option"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const test::CliRun run = test::runCli(c.args);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.bySignal);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.stdOut.contains(c.stdoutHas));
        EXPECT_TRUE(run.stdErr.contains(c.stderrHas));
    }
}

} // namespace
