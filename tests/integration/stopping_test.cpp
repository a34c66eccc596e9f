// The rule for stopping, in both front ends, against the detector simulator
// and the reference server: before the first byte goes to the detector an
// operation ends at once and writes nothing; from that byte to the closing
// packet nothing cuts it off, and a signal is carried out afterwards.
#include "CliRunner.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "common/StopSignals.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// A download that would take minutes: one byte every 20 ms.
const QString kTrickle = u"trickle=20@v1"_s;

TEST(StoppingTheTerminal, SignalDuringADownloadEndsAtOnceAndWritesNothing)
{
    SimulatedServer server({kTrickle});
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "16012026", taggedImage("CORVANE-DB 16.1.26", 20000));
    QTemporaryDir home;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        SimulatedDetector sim;
        ASSERT_TRUE(sim.ready());
        // Once the click status is out, the probe, the account and the check
        // take milliseconds; a second later the download trickles.
        QElapsedTimer sinceStatus;
        const CliRun run = CliRunner()
                               .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
                               .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s))
                               .timeout(60000)
                               .then(
                                   [&](const CliRun &soFar) {
                                       if (!soFar.out.contains(u"Загрузка файла с базой данных с сервера"_s))
                                           return false;
                                       if (!sinceStatus.isValid())
                                           sinceStatus.start();
                                       return sinceStatus.hasExpired(1000);
                                   },
                                   signalNumber)
                               .run({u"--port"_s, sim.link(), u"--server"_s, server.base(), u"update-db"_s});
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.stepsReached, 1) << run.err.toStdString();
        EXPECT_TRUE(run.bySignal) << "ends as the signal asked: " << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(Session::cancelledStatusText())) << run.out.toStdString();
        EXPECT_FALSE(run.err.contains(u"goes on"_s)) << "nothing was being written";
        EXPECT_TRUE(sim.journalOf("transfer").isEmpty()) << "nothing reached the detector";
        for (const QJsonObject &frame : sim.journalOf("frame"))
            EXPECT_EQ(frame.value(u"frame"_s).toString(), u"info"_s) << "only identifications";
    }
}

class StoppingTheWindow : public ::testing::Test, public WindowWithPeers
{
public:
    QPushButton *button(const char *name) { return form().findChild<QPushButton *>(QString::fromLatin1(name)); }
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden()
            && button("bbtnCancel")->isHidden();
    }
};

TEST_F(StoppingTheWindow, CancelOrLeaveDuringADownloadWritesNothing)
{
    struct Row
    {
        const char *name;
        std::function<void(StoppingTheWindow &)> stop;
        bool windowStays;
    };
    const Row rows[] = {
        {"Отмена", [](StoppingTheWindow &t) { t.button("bbtnCancel")->click(); }, true},
        {"Выход", [](StoppingTheWindow &t) { t.button("bbExit")->click(); }, false},
        {"the close box", [](StoppingTheWindow &t) { t.form().close(); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowPeers peers;
        peers.serverFaults = {kTrickle};
        start(peers);
        server->setContent(u"default"_s, "database", "16012026", taggedImage("CORVANE-DB 16.1.26", 20000));

        // Once the download has run a while with the button beside the bar.
        bool cancelShown = false;
        QElapsedTimer downloading;
        QTimer poke;
        poke.setInterval(20);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            QPushButton *cancel = button("bbtnCancel");
            if (!cancel->isVisible() || !cancel->isEnabled())
                return;
            cancelShown = true;
            if (!downloading.isValid())
                downloading.start();
            if (downloading.hasExpired(500)) {
                poke.stop();
                row.stop(*this);
            }
        });
        poke.start();
        button("bbtnLoadBaseFromInet")->click();
        poke.stop();

        EXPECT_TRUE(cancelShown) << "Отмена stands beside the bar during the download";
        EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(form().statusText(), Session::cancelledStatusText());
        EXPECT_TRUE(idle());
        EXPECT_EQ(form().isVisible(), row.windowStays);
        EXPECT_TRUE(sim->journalOf("transfer").isEmpty()) << "nothing reached the detector";
        EXPECT_TRUE(requestKinds().contains(u"v1"_s)) << requestKinds().join(u","_s).toStdString();
    }
}

TEST_F(StoppingTheWindow, SignalDuringAWriteIsCarriedOutAfterTheClosingPacket)
{
    // A detector that reads 20 kB/s: 30 kB of firmware take a second and a half.
    int quits = 0;
    WindowPeers peers;
    peers.simArgs = {u"--rate"_s, u"20000"_s};
    peers.quit = [&] { ++quits; };
    start(peers);
    server->setContent(u"default"_s, "firmware", "01.07", taggedImage("CORVANE-FW 01.07", 30000));
    // As the program does: the signals go to the window.
    const StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &form(), &TMainForm::stopRequested);

    bool sent = false;
    bool cancelEnabledWhileWriting = false;
    bool leftWhileWriting = false;
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!form().link().writing())
            return;
        cancelEnabledWhileWriting = cancelEnabledWhileWriting || button("bbtnCancel")->isEnabled();
        if (!sent) {
            sent = true;
            ::kill(::getpid(), SIGTERM);
            return;
        }
        // Neither the held signal nor Выход ends the write.
        button("bbExit")->click();
        leftWhileWriting = leftWhileWriting || !form().isVisible();
    });
    poke.start();
    button("bbtnLoadFirmwareFromInet")->click();
    poke.stop();
    // The held stop is carried out from the event loop once the write is over.
    EXPECT_TRUE(waitFor([&] { return quits > 0; }, 10000));

    EXPECT_TRUE(sent);
    EXPECT_FALSE(cancelEnabledWhileWriting) << "nothing cancels a write";
    EXPECT_FALSE(leftWhileWriting);
    const QList<QJsonObject> transfers = sim->waitForTransfers(1);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0].value(u"packets"_s).toInt(), 500) << "the whole image";
    EXPECT_TRUE(transfers[0].value(u"closed"_s).toBool()) << "and its closing packet";
    EXPECT_FALSE(form().isVisible()) << "the window closed as the signal asked";
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(StopSignals::received(), SIGTERM);
}

} // namespace
