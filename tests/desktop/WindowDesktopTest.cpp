/*
 * Runs the program's window against a simulated detector and checks what the desktop is told
 * during a database load: the sleep lock is taken and given back, and an operation long enough
 * that ends in an inactive window raises one notification. Each test calls start() to build the
 * detector and a connected window, then loadDatabase() to press the load button. The fakes on the
 * private bus record what reaches them, and the tests read those records.
 */
#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "app/TMainForm.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/SleepInhibitor.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// Pads the header to the wanted size with a repeatable pattern. The header is 19 bytes, so the
// first added byte is 19 * 7 = 133; a size below 19 returns the header alone.
QByteArray image(qsizetype size)
{
    QByteArray bytes("CORVANE-DB 16.3.26\n");
    while (bytes.size() < size)
        bytes.append(char(bytes.size() * 7));
    return bytes;
}

// The window around real transfers into the detector simulator, with logind
// and the notification service played on a private bus.
class WindowDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.ready())
            GTEST_SKIP() << "dbus-daemon is not installed";
        services = bus.connect(u"services"_s);
        ASSERT_TRUE(logind.registerOn(services));
        ASSERT_TRUE(notifications.registerOn(services));
    }

    void start(const QStringList &simArgs, qint64 longOperationMs)
    {
        sim = std::make_unique<SimulatedDetector>(simArgs);
        ASSERT_TRUE(sim->ready());
        // The counter goes up here and is reused for the notifier below, so the first window gets
        // window-system-1 and window-session-1 and the next one gets new names on the same bus.
        inhibitor = std::make_shared<SleepInhibitor>(bus.connect(u"window-system-%1"_s.arg(++windows)));
        dialogs = std::make_shared<RecordingDialogs>();
        TMainForm::Options options;
        options.startupPauseMs = 0;
        options.dialogs = dialogs;
        options.port = sim->link();
        options.desktop.sleepInhibitor = inhibitor;
        options.desktop.notifier = std::make_shared<DesktopNotifier>(bus.connect(u"window-session-%1"_s.arg(windows)));
        options.desktop.longOperationMs = longOperationMs;
        form = std::make_unique<TMainForm>(options);
        // With the timer stopped, the watch runs only when a test calls TimerTimer(), so no tick
        // of its own falls in the middle of a check.
        form->timer()->stop();
        form->TimerTimer();
        ASSERT_EQ(form->statusText(), u"Устройство подключено"_s);
    }

    // The file name is set before the click because the dialog is answered from nextFile. Callers
    // read the final status straight after this returns.
    void loadDatabase(qsizetype size)
    {
        dialogs->nextFile = files.filePath(u"db.bin"_s);
        QFile file(dialogs->nextFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image(size));
        file.close();
        form->findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
    }

    // Members are destroyed in reverse order, so the window goes before the detector, the fakes
    // and the bus it uses.
    PrivateBus bus;
    QDBusConnection services{QString()};
    FakeLogind logind;
    FakeNotifications notifications;
    QTemporaryDir files;
    std::unique_ptr<SimulatedDetector> sim;
    std::shared_ptr<SleepInhibitor> inhibitor;
    std::shared_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<TMainForm> form;
    int windows = 0;
};

TEST_F(WindowDesktopTest, TransfersHoldTheSleepLockAndGiveItBackAlsoOnFailure)
{
    struct Case
    {
        const char *name;
        QStringList simArgs;
        QString status;
    };
    const Case cases[] = {
        // A detector that reads at the speed of a real one: the transfer
        // outlasts the login manager's answer.
        {"written", {u"--rate"_s, u"1000000"_s}, u"Файл с базой данных успешно загружен"_s},
        {"unplugged half-way", {u"--rate"_s, u"1000000"_s, u"--unplug-after-packets"_s, u"2000"_s},
         u"Сбой в подключении к устройству"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A threshold of 1000000 ms, over 16 minutes, keeps these transfers from counting as long.
        start(c.simArgs, 1000000);
        QSignalSpy held(inhibitor.get(), &SleepInhibitor::heldChanged);
        loadDatabase(400000);
        EXPECT_EQ(form->statusText(), c.status);
        ASSERT_EQ(logind.calls.size(), 1);
        EXPECT_EQ(logind.calls[0].value(0), u"sleep"_s);
        ASSERT_GE(held.size(), 1);
        EXPECT_TRUE(held.first().first().toBool()) << "held during the transfer";
        EXPECT_FALSE(inhibitor->isHeld()) << "given back when the operation ended";
        // The release travels over the bus, so it may arrive after isHeld() has turned false.
        EXPECT_TRUE(waitFor([&] { return logind.released(0); }));
        EXPECT_TRUE(notifications.notices.isEmpty()) << "not a long operation";
        // Next case on a fresh window and detector.
        form.reset();
        sim.reset();
        // Each case expects exactly one call, at index 0.
        logind.forget();
    }
}

TEST_F(WindowDesktopTest, ALongOperationEndingUnseenIsToldOfOnce)
{
    // With a threshold of 0 even this short load counts as long, and the window has not been shown
    // yet.
    start({}, 0);
    // The watch's own identification is not an operation worth a notice.
    form->TimerTimer();
    loadDatabase(20000);
    ASSERT_TRUE(waitFor([&] { return !notifications.notices.isEmpty(); }));
    EXPECT_EQ(notifications.notices.size(), 1);
    EXPECT_EQ(notifications.notices[0].summary, u"Программа управления радаром Corvane"_s);
    EXPECT_EQ(notifications.notices[0].body, u"Файл с базой данных успешно загружен"_s)
        << "the final status, not an intermediate one";

    // Seen: no notice.
    form->show();
    QApplication::setActiveWindow(form.get());
    if (!waitFor([&] { return form->isActiveWindow(); }))
        GTEST_SKIP() << "this platform does not activate windows";
    loadDatabase(20000);
    // Gives an unwanted second notice half a second to arrive; the count below decides.
    waitFor([&] { return notifications.notices.size() > 1; }, 500);
    EXPECT_EQ(notifications.notices.size(), 1);
}

} // namespace
