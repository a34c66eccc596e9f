// The updates from the server end to end: the window offscreen and
// corvane-cli against the detector simulator and the reference update server
// on loopback.
#include "ServerUpdateRig.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "device/DeviceLink.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

TEST_F(ServerUpdateWindow, DatabaseAndFirmwareBroughtUpToDate)
{
    start({u"--db"_s, u"15.12.15"_s, u"--fw"_s, u"01.05"_s});
    server->setContent(u"default"_s, "database", "1632026", taggedImage("CORVANE-DB 16.3.26", 40000));
    server->setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 30000));

    struct Step
    {
        const char *name;
        void (WindowRig::*click)();
        char kind;
        int packets;
        const char *label;
        QString version;
        QString doneStatus;
        QString currentBox;
    };
    const Step steps[] = {
        {"database", &WindowRig::clickDatabase, 'G', 667, "lDatabaseVersionValue", u"16.3.2026"_s,
         u"Файл с базой данных успешно загружен"_s, u"В устройстве загружена актуальная версия базы данных."_s},
        {"firmware", &WindowRig::clickFirmware, 'P', 500, "lFirmwareVersionValue", u"01.07"_s,
         u"Файл прошивки успешно загружен"_s, u"В устройстве загружена актуальная версия прошивки."_s},
    };
    int transfers = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        dialogs->boxes.clear();
        const int infoBefore = sim->infoRequests();
        (this->*step.click)();
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        const QList<QJsonObject> done = sim->waitForTransfers(++transfers);
        ASSERT_EQ(done.size(), transfers);
        const QJsonObject transfer = done.last();
        EXPECT_EQ(transfer.value(u"transfer"_s).toString(), QString(QLatin1Char(step.kind)));
        EXPECT_EQ(transfer.value(u"packets"_s).toInt(), step.packets);
        EXPECT_TRUE(transfer.value(u"closed"_s).toBool());
        EXPECT_TRUE(transfer.value(u"length_ok"_s).toBool());
        // The identification afterwards shows what the detector now holds.
        EXPECT_GT(sim->waitForInfoRequests(infoBefore + 1), infoBefore);
        EXPECT_EQ(shown(step.label), step.version);
        EXPECT_EQ(form().statusText(), step.doneStatus);
        EXPECT_TRUE(idle());

        // Asked again, the server's version is the detector's.
        (this->*step.click)();
        ASSERT_EQ(dialogs->boxes.size(), 1);
        EXPECT_EQ(dialogs->boxes[0].text, step.currentBox);
        EXPECT_EQ(dialogs->boxes[0].caption, u"Внимание"_s);
        EXPECT_EQ(sim->journalOf("transfer").size(), transfers) << "nothing sent the second time";
        EXPECT_TRUE(idle());
    }
    // The first exchange asked for an account; every later one sent it.
    const QStringList kinds = requestKinds();
    EXPECT_EQ(kinds.count(u"v5"_s), 1) << kinds.join(u' ').toStdString();
    const QList<QJsonObject> journal = server->journal();
    for (const QJsonObject &entry : journal) {
        const QString line = entry.value(u"line"_s).toString();
        if (entry.value(u"kind"_s).toString() == u"v2"_s) {
            EXPECT_FALSE(line.contains(u"plata"_s)) << line.toStdString();
        }
    }
}

TEST(ServerUpdateFailures, EndToEnd)
{
    struct Row
    {
        const char *name;
        QStringList simArgs;
        QStringList faults;
        bool firmware;
        QByteArray serverVersion;
        qsizetype imageSize;
        std::function<void(SimulatedDetector &)> beforeClick;
        QString box;        // the first box's text (empty: none)
        QString status;     // the status line after the update (empty: not checked)
        int packets;        // -1: nothing may reach the detector
        qint64 length = -1; // the closing packet's length, when checked
        // The image's first line: the version the detector reports once it has it.
        QByteArray tag = "junk";
    };
    const QString dbDone = u"Файл с базой данных успешно загружен"_s;
    // A detector gone at the end: the identification that follows the update
    // puts its own failure over the update's status.
    const QString kIdentificationFailed = u"Сбой в подключении к устройству"_s;
    const Row rows[] = {
        {"probe fails", {}, {u"status=503@probe"_s}, false, "16012026", 20000, {}, kProbeBox, kProbeStatus, -1},
        {"error answer", {}, {u"error@v0"_s}, false, "16012026", 20000, {}, kServerDataBox,
         u"Ошибка при получении данных с сервера"_s, -1},
        {"current", {}, {}, false, "15122015", 20000, {}, u"В устройстве загружена актуальная версия базы данных."_s,
         u"Загружена актуальная версия базы данных"_s, -1},
        {"5122015 against 15122015 is downloaded", {u"--db"_s, u"5.12.15"_s}, {}, false, "15122015", 20000, {}, {},
         dbDone, 334, 20000, "CORVANE-DB 15.12.15"},
        {"firmware item 1 not five characters", {}, {}, true, "1.5", 20000, {}, kServerDataBox,
         u"Ошибка при получении данных с сервера"_s, -1},
        {"16383 bytes refused", {}, {}, false, "16012026", 16383, {}, kBadImageBox,
         u"Получены ошибочные данные с сервера"_s, -1},
        {"16384 bytes sent as 274 packets", {}, {}, false, "1612026", 16384, {}, {}, dbDone, 274, 16384,
         "CORVANE-DB 16.1.26"},
        // Written, but the detector keeps its version: not called a success.
        {"a detector that keeps its version", {}, {}, false, "1612026", 16384, {},
         u"Прибор не подтвердил запись базы данных.\nПроверьте подключение, сверьте версию базы в "
         u"«О программе → Информация о приборе» и повторите загрузку."_s,
         u"Прибор не подтвердил запись базы данных"_s, 274, 16384},
        {"past the cap", {}, {}, false, "16012026", 3932101, {}, kBadImageBox, u"Получены ошибочные данные с сервера"_s,
         -1},
        {"port cannot be re-opened", {}, {}, false, "16012026", 20000, [](SimulatedDetector &d) { d.unplug(); },
         u"Невозможно подключиться к COM порту."_s, kIdentificationFailed, -1},
        // Large enough that the pty cannot take it all before the detector goes.
        {"unplugged during the transfer", {u"--unplug-after-packets"_s, u"100"_s}, {}, false, "16012026", 600000, {},
         u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s,
         kIdentificationFailed, 100},
        {"error status during the download", {}, {u"status=500@v1"_s}, false, "16012026", 20000, {},
         u"HTTP/1.1 500 Internal Server Error"_s, {}, -1},
        {"connection cut during the download", {}, {u"drop@v1"_s}, false, "16012026", 200000, {}, u"*"_s, {}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig w;
        w.start(row.simArgs, row.faults);
        if (::testing::Test::HasFatalFailure())
            return;
        w.server->setContent(u"default"_s, row.firmware ? "firmware" : "database", row.serverVersion,
                             taggedImage(row.tag, row.imageSize));
        if (row.beforeClick)
            row.beforeClick(*w.sim);

        if (row.firmware) {
            w.clickFirmware();
        } else {
            w.clickDatabase();
        }

        if (row.box.isEmpty()) {
            EXPECT_TRUE(w.dialogs->boxes.isEmpty()) << w.boxTexts().join(u" | "_s).toStdString();
        } else {
            ASSERT_FALSE(w.dialogs->boxes.isEmpty());
            if (row.box != u"*"_s) {
                EXPECT_EQ(w.dialogs->boxes.first().text, row.box);
            }
        }
        if (!row.status.isEmpty()) {
            EXPECT_EQ(w.form().statusText(), row.status);
        }
        if (row.packets < 0) {
            EXPECT_TRUE(w.sim->journalOf("transfer").isEmpty()) << "nothing sent";
        } else {
            const QList<QJsonObject> transfers = w.sim->waitForTransfers(1);
            ASSERT_EQ(transfers.size(), 1);
            EXPECT_EQ(transfers[0].value(u"packets"_s).toInt(), row.packets);
            if (row.length >= 0) {
                EXPECT_EQ(transfers[0].value(u"length"_s).toInteger(), row.length);
            }
        }
        // Whatever happened, the window is usable afterwards.
        EXPECT_TRUE(w.idle());
        EXPECT_FALSE(w.form().link().operationRunning());
    }
}

TEST_F(ServerUpdateWindow, DetectorSwappedDuringTheDownloadIsNotWritten)
{
    // The database for the detector that was there when the update began
    // (model 3) must not go into the one plugged in on the same port while
    // it downloaded: another model, the same model with another serial
    // number, or a device that does not answer.
    struct Case
    {
        const char *what;
        QStringList newcomer;
    };
    const Case cases[] = {
        {"another model", {u"--model"_s, u"7"_s}},
        {"another serial number", {u"--serial"_s, u"00000000000000000000beef"_s}},
        {"silent", {u"--no-answer"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({}, {u"slow=1500@v1"_s});
        server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
        std::unique_ptr<SimulatedDetector> newcomer;
        QTimer during;
        during.setInterval(20);
        QObject::connect(&during, &QTimer::timeout, [&] {
            // Once the version check is answered, the download (slow) is
            // under way: unplugged, another one in.
            if (newcomer || !requestKinds().contains(u"v0"_s))
                return;
            during.stop();
            ASSERT_TRUE(sim->unplug());
            newcomer = std::make_unique<SimulatedDetector>(c.newcomer, sim->link());
            ASSERT_TRUE(newcomer->ready());
        });
        during.start();
        clickDatabase();
        during.stop();

        ASSERT_TRUE(newcomer) << "swapped during the download; " << boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(boxTexts(), QStringList{DeviceWrite::detectorChangedText()});
        EXPECT_EQ(dialogs->boxes.value(0).caption, u"Ошибка"_s);
        EXPECT_EQ(form().statusText(), DeviceWrite::detectorChangedStatus());
        EXPECT_GE(newcomer->infoRequests(), 1) << "asked who it is";
        EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty()) << "nothing written into it";
        EXPECT_TRUE(sim->journalOf("transfer").isEmpty());
        EXPECT_TRUE(idle());
    }
}

TEST(UpdatesFromTheTerminal, UpdateThenCurrentThenFeedback)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    server.setContent(u"default"_s, "database", "1632026", taggedImage("CORVANE-DB 16.3.26", 50000));
    server.setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 40000));
    const Cli cli;
    const QStringList common{u"--port"_s, sim.link(), u"--server"_s, server.base()};
    const QStringList message{u"--name"_s, u" Ivan "_s, u"--email"_s, u"ivan@example.ru"_s, u"--message"_s,
                              u"a=b;c\nd e f g h"_s};
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        QString out; // standard output, whole: the result
        QString err; // part of standard error
        QString notSaid; // on neither stream: the result line says it already
    };
    const Row rows[] = {
        {"database", {u"update-db"_s}, 0, u"Версия прошивки: 01.05\nВерсия базы данных: 16.3.2026\n"
                                          u"База данных: обновлена до 16.3.2026\n"_s,
         u"Файл с базой данных успешно загружен\n"_s, {}},
        {"database again", {u"update-db"_s}, 0, u"База данных: актуальна\n"_s, u"Устройство подключено"_s,
         u"актуальная версия"_s},
        {"firmware", {u"update-fw"_s}, 0, u"Версия прошивки: 01.07\nВерсия базы данных: 16.3.2026\n"
                                          u"Прошивка: обновлена до 01.07\n"_s,
         u"Файл прошивки успешно загружен\n"_s, {}},
        {"firmware again", {u"update-fw"_s}, 0, u"Прошивка: актуальна\n"_s, u"Устройство подключено"_s,
         u"актуальная версия"_s},
        {"feedback", QStringList{u"feedback"_s} + message, 0, {}, u"Инфо: Ваше сообщение успешно отправлено"_s,
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = cli.run(common + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, row.out);
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
        if (!row.notSaid.isEmpty()) {
            EXPECT_FALSE((run.out + run.err).contains(row.notSaid)) << run.err.toStdString();
        }
        // The feedback's success is said once.
        EXPECT_LE(run.err.count(u"успешно отправлено"_s), 1) << run.err.toStdString();
    }
    {
        // Once in English too: the status passed over is the one the engine
        // shows, in the user's language.
        const CliRun run = cli.run(common + QStringList{u"feedback"_s} + message, {{u"LANGUAGE"_s, u"en"_s}});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"Your message has been sent"_s)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"Message sent"_s)) << run.err.toStdString();
    }
    const QList<QJsonObject> transfers = sim.waitForTransfers(2);
    ASSERT_EQ(transfers.size(), 2);
    EXPECT_EQ(transfers[0].value(u"transfer"_s).toString(), u"G"_s);
    EXPECT_EQ(transfers[1].value(u"transfer"_s).toString(), u"P"_s);
    const QString line = server.journal().last().value(u"line"_s).toString();
    EXPECT_TRUE(line.endsWith(u"v=4;form_nam=Ivan;form_tel=;form_ema=ivan@example.ru;form_tex=a=b;c\r\nd e f g h"_s))
        << line.toStdString();

    // An answer naming an error is not a message delivered.
    SimulatedServer refusing({u"error@v4"_s});
    ASSERT_TRUE(refusing.ready());
    const CliRun refused = cli.run(QStringList{u"--port"_s, sim.link(), u"--server"_s, refusing.base(), u"feedback"_s}
                                   + message);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(kServerDataBox)) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(u"Сообщение успешно отправлено"_s));
}

// A detector that takes both images but keeps its versions: update names
// each write as not confirmed, and fails; the detector that reports what it
// was sent after restarting with its firmware is confirmed.
TEST(UpdatesFromTheTerminal, WhatTheDetectorDoesNotReportIsNotCalledUpdated)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "1632026", taggedImage("CORVANE-DB 16.3.26", 50000));
    server.setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 40000));
    const Cli cli;

    SimulatedDetector keeping({u"--keep-version"_s});
    ASSERT_TRUE(keeping.ready());
    const CliRun kept = cli.run({u"--port"_s, keeping.link(), u"--server"_s, server.base(), u"update"_s});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_TRUE(kept.out.contains(u"База данных: записана, но прибор не подтвердил её\n"
                                  u"Прошивка: записана, но прибор не подтвердил её\n"_s))
        << kept.out.toStdString();
    EXPECT_TRUE(kept.err.contains(u"Ошибка: Прибор не подтвердил запись базы данных."_s)) << kept.err.toStdString();
    EXPECT_TRUE(kept.err.contains(u"Ошибка: Прибор не подтвердил запись прошивки."_s)) << kept.err.toStdString();
    EXPECT_FALSE(kept.err.contains(u"успешно"_s));
    EXPECT_EQ(keeping.waitForTransfers(2).size(), 2) << "both images went in";

    SimulatedDetector restarting({u"--restart-after-firmware"_s, u"1"_s});
    ASSERT_TRUE(restarting.ready());
    const CliRun restarted = cli.run({u"--port"_s, restarting.link(), u"--server"_s, server.base(), u"update-fw"_s});
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err.toStdString();
    EXPECT_TRUE(restarted.err.contains(u"Ожидание перезапуска прибора…\nФайл прошивки успешно загружен\n"_s))
        << restarted.err.toStdString();
    EXPECT_TRUE(restarted.out.contains(u"Версия прошивки: 01.07"_s)) << restarted.out.toStdString();
}
