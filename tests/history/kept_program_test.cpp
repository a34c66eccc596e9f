// What is kept, through both front ends against the simulators: the trace
// of a whole run and the report hold no password; the history lists every
// write; the window shows it and saves the report; files that are not ours
// are never written through.

#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "history/HistoryLog.h"
#include "history/TFormHistory.h"

#include <QAccessible>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

const QByteArray kServerDatabase = taggedImage("CORVANE-DB 16.12.26", 20000);
const QByteArray kServerFirmware = taggedImage("CORVANE-FW 01.06", 17000);

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t permissionsOf(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// corvane-cli in a home of its own, the programs' folder as its working
// folder (the shipped voice prompts lie there).
class Home
{
public:
    QString path(const QString &name = {}) const { return name.isEmpty() ? m_dir.path() : m_dir.filePath(name); }
    QString historyPath() const { return path(u"state/MirevaCorvane/history.jsonl"_s); }
    CliRunner runner() const
    {
        CliRunner runner;
        runner.set(u"HOME"_s, path())
            .set(u"XDG_CONFIG_HOME"_s, path(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, path(u"data"_s))
            .set(u"XDG_STATE_HOME"_s, path(u"state"_s))
            .unset(u"CORVANE_PORT"_s)
            .unset(u"CORVANE_SERVER"_s)
            .workingDirectory(QString::fromLocal8Bit(CORVANE_BIN_DIR))
            .timeout(120000);
        return runner;
    }
    CliRun run(const QStringList &args) const { return runner().run(args); }

private:
    QTemporaryDir m_dir;
};

// Every file under `folder` that holds `secret`.
QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (contentOf(file).contains(secret))
            found << file;
    }
    return found;
}

} // namespace

// The demo's whole job through corvane-cli, each command traced, then the
// report: no trace, no report and no history holds the account's password,
// neither the first one nor the one a reset gave.
TEST(KeptSecretsTest, AWholeRunsTracesAndReportHoldNoPassword)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "16122026", kServerDatabase);
    server.setContent(u"default"_s, "firmware", "01.06", kServerFirmware);
    SimulatedDetector detector({u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s});
    ASSERT_TRUE(detector.ready());
    Home home;
    const QString traces = home.path(u"traces"_s);
    QDir().mkpath(traces);
    int n = 0;
    const auto run = [&](const QStringList &command) {
        const QString trace = traces + u"/%1.jsonl"_s.arg(++n);
        return home.run(QStringList{u"--port"_s, detector.link(), u"--server"_s, server.base(), u"--trace"_s, trace} + command);
    };
    QByteArrayList passwords;
    const auto notePassword = [&] {
        for (const QJsonValue &password : server.accounts()) {
            if (!passwords.contains(password.toString().toUtf8()))
                passwords << password.toString().toUtf8();
        }
    };
    for (const QStringList &command :
         {QStringList{u"info"_s}, QStringList{u"check"_s}, QStringList{u"update-db"_s}, QStringList{u"update-fw"_s},
          QStringList{u"load-sounds"_s, u"--all"_s},
          QStringList{u"feedback"_s, u"--name"_s, u"Иван"_s, u"--email"_s, u"ivan@example.org"_s, u"--message"_s,
                      u"Проверка связи с поддержкой"_s},
          QStringList{u"reset-login"_s, u"--yes"_s}}) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const CliRun result = run(command);
        EXPECT_TRUE(result.exitCode == 0 || (command.first() == u"check"_s && result.exitCode == 10))
            << result.exitCode << " " << result.err.toStdString();
        notePassword();
    }
    const CliRun report = home.run({u"--port"_s, detector.link(), u"--server"_s, server.base(), u"report"_s,
                                    home.path(u"report.txt"_s)});
    ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();

    ASSERT_EQ(passwords.size(), 2) << "a password before the reset and one after it";
    for (const QByteArray &password : passwords) {
        ASSERT_GE(password.size(), 6);
        EXPECT_EQ(filesHolding(traces, password), QStringList()) << password.toStdString();
        EXPECT_EQ(filesHolding(home.path(u"state"_s), password), QStringList()) << password.toStdString();
        EXPECT_FALSE(contentOf(home.path(u"report.txt"_s)).contains(password));
    }
    // What the report holds: the writes, the detector, the ports, the last trace.
    const QString text = QString::fromUtf8(contentOf(home.path(u"report.txt"_s)));
    for (const QString &part : {u"Qt: 6."_s, u"libcurl: libcurl/"_s, u"os-release: "_s, u"прошивка: подтверждена"_s,
                                u"база данных: подтверждена"_s, u"звук «Камера» (1): подтверждена"_s,
                                u"прибор: Corvane 7X Pro, серийный номер 0123456789abcdef01234567"_s,
                                traces + u"/7.jsonl"_s, u"\"format\":\"corvane-trace\""_s})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(permissionsOf(home.path(u"report.txt"_s)), 0600u);
    EXPECT_EQ(permissionsOf(traces + u"/1.jsonl"_s), 0600u);
}

// The history lists every write through corvane-cli, newest first, with
// the detector's full serial number, and picks out one detector.
TEST(KeptHistoryTest, TheTerminalListsEveryWriteNewestFirst)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "16122026", kServerDatabase);
    // Two detectors whose serial numbers differ after a zero byte: the
    // history keeps all twelve bytes apart.
    SimulatedDetector first({u"--serial"_s, u"0123456789ab00aaaaaaaaaa"_s});
    SimulatedDetector second({u"--serial"_s, u"0123456789ab00bbbbbbbbbb"_s});
    ASSERT_TRUE(first.ready() && second.ready());
    Home home;
    const QString file = writeFile(home.path(u"base.bin"_s), taggedImage("CORVANE-DB 1.2.26", 5000));
    ASSERT_EQ(home.run({u"--port"_s, first.link(), u"load-db"_s, file}).exitCode, 0);
    ASSERT_EQ(home.run({u"--port"_s, second.link(), u"--server"_s, server.base(), u"update-db"_s}).exitCode, 0);

    const CliRun all = home.run({u"history"_s, u"--json"_s});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QJsonArray entries = QJsonDocument::fromJson(all.stdOut).array();
    ASSERT_EQ(entries.size(), 2) << all.out.toStdString();
    const QJsonObject newest = entries.at(0).toObject();
    const QJsonObject oldest = entries.at(1).toObject();
    EXPECT_EQ(newest.value(u"serialNumber"_s).toString(), u"0123456789ab00bbbbbbbbbb"_s);
    EXPECT_EQ(newest.value(u"source"_s).toString(), server.updateUrl());
    EXPECT_EQ(newest.value(u"serverVersion"_s).toString(), u"16122026"_s);
    EXPECT_EQ(newest.value(u"sha256"_s).toString(), sha256(kServerDatabase));
    EXPECT_EQ(newest.value(u"after"_s).toObject().value(u"database"_s).toString(), u"16.12.2026"_s);
    EXPECT_EQ(oldest.value(u"serialNumber"_s).toString(), u"0123456789ab00aaaaaaaaaa"_s);
    EXPECT_EQ(oldest.value(u"source"_s).toString(), file);
    EXPECT_EQ(oldest.value(u"size"_s).toInt(), 5000);
    EXPECT_EQ(oldest.value(u"before"_s).toObject().value(u"database"_s).toString(), u"15.12.2015"_s);
    EXPECT_EQ(oldest.value(u"after"_s).toObject().value(u"database"_s).toString(), u"1.2.2026"_s);
    EXPECT_EQ(oldest.value(u"outcome"_s).toString(), u"confirmed"_s);
    EXPECT_EQ(oldest.value(u"status"_s).toString(), u"Файл с базой данных успешно загружен"_s);

    const CliRun one = home.run({u"history"_s, u"--serial"_s, u"0123456789AB00AAAAAAAAAA"_s});
    ASSERT_EQ(one.exitCode, 0);
    EXPECT_TRUE(one.out.contains(file)) << one.out.toStdString();
    EXPECT_FALSE(one.out.contains(server.updateUrl())) << one.out.toStdString();
    EXPECT_TRUE(one.out.startsWith(u"20"_s)); // the time first

    // A line cut short by a crash and a line of junk: the rest is listed.
    {
        QFile history(home.historyPath());
        ASSERT_TRUE(history.open(QIODevice::Append));
        history.write("{\"time\":\"2026-01-01T00:00:00Z\",\"kind\":\"data");
    }
    const CliRun afterCrash = home.run({u"history"_s});
    EXPECT_EQ(afterCrash.exitCode, 0);
    EXPECT_EQ(afterCrash.out.count(u"база данных: подтверждена"_s), 2) << afterCrash.out.toStdString();
    EXPECT_TRUE(afterCrash.err.contains(u"не удалось прочитать строк: 1 из"_s)) << afterCrash.err.toStdString();
}

// Bad usage, and files in the way: never written through a link, a folder
// refused with the system's reason.
TEST(KeptHistoryTest, TheTerminalRefusesWhatItCannotDoSafely)
{
    Home home;
    SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    const QString target = writeFile(home.path(u"target.txt"_s), "untouched");
    const QString link = home.path(u"link"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    QDir().mkpath(home.path(u"folder"_s));
    struct Row
    {
        const char *what;
        QStringList args;
        int exitCode;
        QString says;
    };
    const Row rows[] = {
        {"a serial number that is not one", {u"history"_s, u"--serial"_s, u"12ab"_s}, 2, u"24 шестнадцатеричные цифры"_s},
        {"--serial with another command", {u"info"_s, u"--serial"_s, u"0123456789abcdef01234567"_s}, 2,
         u"параметр «--serial» несовместим с info"_s},
        {"--json with report", {u"report"_s, u"--json"_s}, 2, u"параметр «--json» несовместим с report"_s},
        {"report with two files", {u"report"_s, u"a"_s, u"b"_s}, 2, u"использование"_s},
        {"a trace into a folder", {u"--trace"_s, home.path(u"folder"_s), u"info"_s}, 1, u"Is a directory"_s},
        {"a trace through a link", {u"--trace"_s, link, u"info"_s}, 1, u"символическая ссылка"_s},
        {"a report into a folder", {u"report"_s, home.path(u"folder"_s)}, 1, u"не удаётся записать отчёт"_s},
        {"no history yet", {u"history"_s}, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const CliRun run = home.run(QStringList{u"--port"_s, detector.link()} + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.says)) << run.err.toStdString();
    }
    EXPECT_EQ(contentOf(target), "untouched");
    EXPECT_EQ(home.run({u"history"_s}).out, u"Записей нет.\n"_s);

    // A report over a link replaces the link; what it pointed to stays.
    ASSERT_EQ(home.run({u"--port"_s, detector.link(), u"report"_s, link}).exitCode, 0);
    EXPECT_EQ(contentOf(target), "untouched");
    EXPECT_TRUE(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
    EXPECT_TRUE(contentOf(link).startsWith("Corvane updater: report for support"));
}

// A history that cannot be written (its folder taken by a file) loses the
// entry, says so, and takes nothing from the write itself.
TEST(KeptHistoryTest, AWriteGoesOnWhenItsHistoryCannotBeKept)
{
    Home home;
    SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    QDir().mkpath(home.path(u"state"_s));
    writeFile(home.path(u"state/MirevaCorvane"_s), "a file where the folder goes");
    const QString file = writeFile(home.path(u"base.bin"_s), taggedImage("CORVANE-DB 1.2.26", 3000));
    const CliRun run = home.run({u"--port"_s, detector.link(), u"load-db"_s, file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"не удалось внести эту запись в журнал записей"_s)) << run.err.toStdString();
    EXPECT_EQ(detector.waitForTransfers(1).size(), 1);
    EXPECT_EQ(home.run({u"history"_s}).exitCode, 1);
}

// A trace that can no longer be written (a full disk; here the file size
// limit) stops, says so, and takes nothing from the write it was tracing.
TEST(KeptTraceTest, ATraceThatFillsTheDiskStopsAndTheWriteGoesOn)
{
    Home home;
    SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    const QString file = writeFile(home.path(u"base.bin"_s), taggedImage("CORVANE-DB 1.2.26", 5000));
    const QString trace = home.path(u"trace.jsonl"_s);
    // 3 blocks of 512 bytes: the head and the first exchanges fit, the rest does not.
    const CliRun run = home.runner()
                           .wrappedIn({u"/bin/sh"_s, u"-c"_s, u"trap '' XFSZ; ulimit -f 3; exec \"$0\" \"$@\""_s})
                           .run({u"--port"_s, detector.link(), u"--trace"_s, trace, u"load-db"_s, file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"трассировка обрывается здесь"_s)) << run.err.toStdString();
    EXPECT_EQ(detector.waitForTransfers(1).size(), 1);
    EXPECT_LE(QFileInfo(trace).size(), 3 * 512);
    EXPECT_TRUE(contentOf(trace).startsWith("{\"format\":\"corvane-trace\""));
    const HistoryLog::Reading history = HistoryLog(home.historyPath()).read();
    ASSERT_EQ(history.entries.size(), 1);
    EXPECT_EQ(history.entries.first().outcome, HistoryEntry::Outcome::Confirmed);
}

// A window whose trace cannot be written says so once and works on.
TEST(KeptWindowTest, AWindowWhoseTraceCannotBeWrittenSaysSoAndWorksOn)
{
    QTemporaryDir work;
    WindowWithPeers rig;
    WindowPeers peers;
    peers.tracePath = work.path(); // a folder
    peers.server = false;
    rig.start(peers);
    ASSERT_EQ(rig.dialogs->boxes.size(), 1);
    EXPECT_TRUE(rig.dialogs->boxes[0].text.startsWith(u"Трассировка не ведётся: "_s + work.path()))
        << rig.dialogs->boxes[0].text.toStdString();
    EXPECT_EQ(rig.form().statusText(), u"Устройство подключено"_s);
}

// The window: its trace from a setting's path, the history under
// "О программе → Журнал загрузок", newest first, read-only, each cell read
// out; "Сохранить отчёт…" saves the report, with no password in it.
TEST(KeptWindowTest, TheWindowTracesListsTheHistoryAndSavesTheReport)
{
    QTemporaryDir work;
    const QString trace = work.filePath(u"window-trace.jsonl"_s);
    WindowWithPeers rig;
    WindowPeers peers;
    peers.simArgs = {u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s};
    peers.tracePath = trace;
    rig.start(peers);
    rig.server->setContent(u"default"_s, "database", "16122026", kServerDatabase);
    rig.server->setContent(u"default"_s, "firmware", "01.06", kServerFirmware);
    rig.form().bbtnLoadBaseFromInetClick();
    ASSERT_EQ(rig.form().statusText(), u"Файл с базой данных успешно загружен"_s) << rig.boxTexts().join(u" | "_s).toStdString();

    auto *menu = rig.form().findChild<QAction *>(u"mmHistory"_s);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(), u"Журнал загрузок"_s);
    menu->trigger();
    QWidget &window = rig.windows->formHistory();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), u"Журнал загрузок"_s);
    auto *list = window.findChild<QTreeWidget *>(u"lvHistory"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // A write while it is open shows at once, on top.
    rig.form().bbtnLoadFirmwareFromInetClick();
    ASSERT_EQ(rig.form().statusText(), u"Файл прошивки успешно загружен"_s);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(2), u"прошивка"_s);
    EXPECT_EQ(list->topLevelItem(0)->text(3), u"подтверждена"_s);
    EXPECT_EQ(list->topLevelItem(1)->text(2), u"база данных"_s);
    EXPECT_EQ(list->topLevelItem(1)->text(4), u"база 15.12.2015 → 16.12.2026, прошивка 01.05 → 01.05"_s);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_NE(list->focusPolicy(), Qt::NoFocus);

    const QByteArray traced = contentOf(trace);
    EXPECT_TRUE(traced.startsWith("{\"format\":\"corvane-trace\",\"version\":1,\"program\":\"corvane-updater\""));
    EXPECT_TRUE(traced.contains("\"ev\":\"data\",\"kind\":\"G\"")) << traced.toStdString();
    EXPECT_TRUE(traced.contains("\"sha256\":\"" + sha256(kServerDatabase).toLatin1() + '"'));

    // A screen reader walks it as a table of rows and named cells.
    QAccessible::setActive(true);
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), u"Журнал загрузок"_s);
    ASSERT_NE(tree->tableInterface(), nullptr);
    EXPECT_EQ(tree->tableInterface()->rowCount(), 2);
    QAccessibleInterface *cell = tree->tableInterface()->cellAt(0, 3);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), u"подтверждена"_s);
    EXPECT_TRUE(cell->text(QAccessible::Description).contains(u"Файл прошивки успешно загружен"_s));
    ASSERT_NE(cell->tableCellInterface(), nullptr);
    const QList<QAccessibleInterface *> headers = cell->tableCellInterface()->columnHeaderCells();
    // Qt makes these header cells anew for each call and keeps them nowhere:
    // handed to its registry, they are deleted there.
    const auto dropHeaders = qScopeGuard([&headers] {
        for (QAccessibleInterface *header : headers)
            QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
    });
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers.first()->text(QAccessible::Name), u"Итог"_s);

    auto *save = window.findChild<QPushButton *>(u"bbtnSaveReport"_s);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), u"Сохранить отчёт…"_s);
    rig.dialogs->boxes.clear();
    rig.dialogs->nextSaveFile = work.filePath(u"report.txt"_s);
    save->click();
    ASSERT_EQ(rig.dialogs->savesOffered.size(), 1);
    ASSERT_EQ(rig.dialogs->boxes.size(), 1);
    EXPECT_EQ(rig.dialogs->boxes[0].text, u"Отчёт сохранён в %1"_s.arg(work.filePath(u"report.txt"_s)));
    const QString report = QString::fromUtf8(contentOf(work.filePath(u"report.txt"_s)));
    EXPECT_TRUE(report.contains(u"by corvane-updater"_s));
    EXPECT_TRUE(report.contains(u"identified now on "_s + rig.sim->link())) << report.toStdString();
    EXPECT_TRUE(report.contains(u"as the window knows them"_s));
    EXPECT_TRUE(report.contains(trace + u", begun"_s)) << report.toStdString();
    const QJsonObject accounts = rig.server->accounts();
    ASSERT_EQ(accounts.size(), 1);
    for (const QJsonValue &password : accounts) {
        EXPECT_FALSE(report.contains(password.toString()));
        EXPECT_FALSE(contentOf(trace).contains(password.toString().toUtf8()));
    }
    EXPECT_EQ(permissionsOf(work.filePath(u"report.txt"_s)), 0600u);

    // Cancelled: nothing saved, nothing said.
    rig.dialogs->nextSaveFile.clear();
    save->click();
    EXPECT_EQ(rig.dialogs->boxes.size(), 1);
}
