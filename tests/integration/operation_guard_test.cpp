// One operation at a time: while an update, a file, the voice prompts, the
// account reset or a feedback message is under way, the window starts
// nothing else, against the detector simulator and the reference server.
#include "ServerUpdateRig.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "device/DeviceLink.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

TEST_F(ServerUpdateWindow, NothingElseStartsWhileAnUpdateRuns)
{
    // The download is slow, so the clicks below land in the middle of it.
    start({}, {u"slow=1500@v1"_s});
    server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
    int clicks = 0;
    bool busyShown = false;
    QTimer during;
    during.setInterval(100);
    QObject::connect(&during, &QTimer::timeout, [&] {
        ++clicks;
        busyShown = busyShown || !form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
        fillAndSend(windows->formSend(), {u"a"_s, u"1"_s, {}, u"0123456789"_s});
        clickDatabase();
        clickFirmware();
        form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
    });
    during.start();
    clickDatabase();
    during.stop();

    EXPECT_GT(clicks, 0);
    EXPECT_TRUE(busyShown) << "the bar is shown during the download";
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
    EXPECT_TRUE(dialogs->questions.isEmpty());
    EXPECT_EQ(requestKinds(), (QStringList{u"probe"_s, u"v5"_s, u"v0"_s, u"v1"_s}));
    EXPECT_EQ(sim->waitForTransfers(1).size(), 1);
    EXPECT_TRUE(idle());
}

// Whichever operation runs, no other starts meanwhile: not from a content
// button, the account reset or the feedback window. Each row holds one
// operation up (a slow detector or a slow answer) while every other command
// is tried; only the running one reaches the detector and the server.
TEST(OperationGuard, EveryOperationKeepsTheOthersOut)
{
    // The WAV files are looked for in Sounds under the working folder.
    QTemporaryDir work;
    const QString previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir(work.path()).mkpath(u"Sounds"_s));
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    const QString catalogue = work.filePath(u"Sounds.ini"_s);
    writeFile(catalogue, "[sound1]\r\nname=Камера\r\n");
    QByteArray wav("RIFF....WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data....", 44);
    wav.append(QByteArray(60000, '\x80'));
    writeFile(work.filePath(u"Sounds/Камера.wav"_s), wav);
    const QString databaseFile = work.filePath(u"db.bin"_s);
    writeFile(databaseFile, taggedImage("CORVANE-DB 2.2.26", 60000));

    const auto click = [](const char *name) {
        return [name](WindowRig &w) { w.button(name)->click(); };
    };
    struct Row
    {
        const char *name;
        QStringList simArgs;
        QStringList faults;
        std::function<void(WindowRig &)> run;
        QStringList requests; // what the server was asked, in order
        int transfers;        // what reached the detector
    };
    const Row rows[] = {
        {"a database file", {u"--rate"_s, u"60000"_s}, {}, click("bbtnLoadBaseGPS"), {}, 1},
        {"voice prompts",
         {u"--rate"_s, u"60000"_s},
         {},
         [](WindowRig &w) {
             QTimer::singleShot(0, &w.form(), [&w] {
                 auto *list = w.windows->formSelectSound().findChild<QListWidget *>(u"chlboxSounds"_s);
                 list->item(0)->setCheckState(Qt::Checked);
                 w.windows->formSelectSound().findChild<QPushButton *>(u"bbtnSelectSound"_s)->click();
             });
             w.button("bbtnLoadSound")->click();
         },
         {},
         1},
        {"an update from the server", {}, {u"slow=1500@v1"_s}, click("bbtnLoadBaseFromInet"),
         {u"probe"_s, u"v5"_s, u"v0"_s, u"v1"_s}, 1},
        {"the account reset", {}, {u"slow=1500@v6"_s},
         [](WindowRig &w) { w.form().findChild<QAction *>(u"mmResetLogin"_s)->trigger(); }, {u"probe"_s, u"v6"_s}, 0},
        {"a feedback message", {}, {u"slow=1500@v4"_s},
         [](WindowRig &w) { fillAndSend(w.windows->formSend(), {u"a"_s, u"1"_s, {}, u"0123456789"_s}); },
         {u"probe"_s, u"v5"_s, u"v4"_s}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig w;
        WindowPeers peers;
        peers.simArgs = row.simArgs;
        peers.serverFaults = row.faults;
        peers.soundCatalogue = catalogue;
        w.start(peers);
        if (::testing::Test::HasFatalFailure())
            return;
        w.server->setContent(u"default"_s, "database", "1612026", taggedImage("CORVANE-DB 16.1.26", 20000));
        w.dialogs->nextFile = databaseFile;
        w.dialogs->yesNoAnswer = true;

        // Every other command, tried again and again while the row's runs.
        int tries = 0;
        QTimer others;
        others.setInterval(50);
        QObject::connect(&others, &QTimer::timeout, [&] {
            if (!w.form().isBusy() || w.form().link().watchIdentifying())
                return;
            ++tries;
            for (const char *name : {"bbtnLoadSound", "bbtnLoadBaseFromInet", "bbtnLoadFirmwareFromInet",
                                     "bbtnLoadBaseGPS", "bbtnLoadFirmware"})
                w.button(name)->click();
            w.form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
            fillAndSend(w.windows->formSend(), {u"b"_s, u"2"_s, {}, u"9876543210"_s});
        });
        others.start();
        const int filesAskedBefore = w.dialogs->fileDialogs;
        const qsizetype questionsBefore = w.dialogs->questions.size();
        row.run(w);
        others.stop();

        EXPECT_GT(tries, 0) << "the operation was held up long enough to try";
        EXPECT_EQ(w.requestKinds(), row.requests);
        EXPECT_EQ(w.sim->waitForTransfers(row.transfers).size(), row.transfers);
        EXPECT_LE(w.dialogs->fileDialogs - filesAskedBefore, 1) << "the row's own file dialog only";
        EXPECT_LE(w.dialogs->questions.size() - questionsBefore, 1) << "the row's own question only";
        EXPECT_TRUE(w.idle());
    }
}
