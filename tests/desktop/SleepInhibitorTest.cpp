#include "CliRunner.h"
#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "SimulatedDetector.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/SleepInhibitor.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

class DesktopServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.ready())
            GTEST_SKIP() << "dbus-daemon is not installed";
        services = bus.connect(u"services"_s);
        client = bus.connect(u"client"_s);
        ASSERT_TRUE(services.isConnected());
        ASSERT_TRUE(client.isConnected());
    }

    PrivateBus bus;
    QDBusConnection services{QString()};
    QDBusConnection client{QString()};
};

TEST_F(DesktopServices, TheLockIsHeldUntilReleasedOrDestroyed)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.registerOn(services));

    struct Case
    {
        const char *name;
        bool destroyInsteadOfRelease;
    };
    const Case cases[] = {{"released", false}, {"destroyed while held", true}};
    int call = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto inhibitor = std::make_unique<SleepInhibitor>(client);
        QSignalSpy held(inhibitor.get(), &SleepInhibitor::heldChanged);
        inhibitor->hold(u"Запись в радар Corvane"_s);
        inhibitor->hold(u"again"_s); // asked once only
        ASSERT_TRUE(waitFor([&] { return inhibitor->isHeld(); }));
        ASSERT_EQ(logind.calls.size(), call + 1);
        EXPECT_EQ(logind.calls[call], (QStringList{u"sleep"_s, u"Corvane updater"_s, u"Запись в радар Corvane"_s, u"block"_s}));
        EXPECT_FALSE(logind.released(call));
        if (c.destroyInsteadOfRelease) {
            inhibitor.reset();
        } else {
            inhibitor->release();
            EXPECT_FALSE(inhibitor->isHeld());
            EXPECT_EQ(held.size(), 2);
        }
        EXPECT_TRUE(waitFor([&] { return logind.released(call); }));
        ++call;
    }
}

TEST_F(DesktopServices, ReleasedBeforeTheAnswerCameTheLockIsNotKept)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.registerOn(services));
    SleepInhibitor inhibitor(client);
    QSignalSpy held(&inhibitor, &SleepInhibitor::heldChanged);
    inhibitor.hold(u"x"_s);
    inhibitor.release();
    ASSERT_TRUE(waitFor([&] { return !logind.calls.isEmpty(); }));
    // The answer came after the release: its lock is closed with it.
    EXPECT_TRUE(waitFor([&] { return logind.released(0); }));
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(held.isEmpty());

    // A new hold after that asks afresh and gets its own lock.
    inhibitor.hold(u"y"_s);
    ASSERT_TRUE(waitFor([&] { return inhibitor.isHeld(); }));
    EXPECT_EQ(logind.calls.size(), 2);
}

TEST_F(DesktopServices, WithoutALoginManagerNothingIsHeldAndNothingFails)
{
    // No service on the bus, and no bus at all.
    for (QDBusConnection connection : {client, QDBusConnection(u"nowhere"_s)}) {
        SleepInhibitor inhibitor(connection);
        inhibitor.hold(u"x"_s);
        // The error answer (or none) is taken in without a lock.
        EXPECT_TRUE(waitFor([&] { return !inhibitor.isAsking(); }));
        EXPECT_FALSE(inhibitor.isHeld());
        inhibitor.release();
    }
}

TEST_F(DesktopServices, NotificationCarriesTheTextsAndTheMenuEntry)
{
    FakeNotifications service;
    ASSERT_TRUE(service.registerOn(services));
    DesktopNotifier notifier(client);
    notifier.notify(u"Программа управления радаром Corvane"_s, u"Файл прошивки успешно загружен"_s);
    ASSERT_TRUE(waitFor([&] { return !service.notices.isEmpty(); }));
    const auto &notice = service.notices.first();
    EXPECT_EQ(notice.summary, u"Программа управления радаром Corvane"_s);
    EXPECT_EQ(notice.body, u"Файл прошивки успешно загружен"_s);
    // The icon and the menu entry are named after the application ID, as the
    // package installs them.
    EXPECT_EQ(notice.icon, u"example.mireva.CorvaneUpdater"_s);
    EXPECT_EQ(notice.hints.value(u"desktop-entry"_s).toString(), u"example.mireva.CorvaneUpdater"_s);

    // No service: nothing happens.
    DesktopNotifier(QDBusConnection(u"nowhere"_s)).notify(u"a"_s, u"b"_s);
}

} // namespace

namespace {

// corvane-cli holds the sleep lock from its first transfer to its end, and
// a lock against shutdown as well while it writes; the login manager is
// found on the system bus that DBUS_SYSTEM_BUS_ADDRESS names.
TEST_F(DesktopServices, TheTerminalProgramHoldsTheLockWhileItWrites)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.registerOn(services));
    SimulatedDetector sim({u"--rate"_s, u"1000000"_s});
    ASSERT_TRUE(sim.ready());
    QTemporaryDir dir;
    QFile image(dir.filePath(u"db.bin"_s));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray("CORVANE-DB 16.3.26\n") + QByteArray(300000, 'x'));
    image.close();

    struct Case
    {
        const char *name;
        QStringList args;
        int exitCode;
        QStringList locks; // what each lock holds off, in any order
    };
    const Case cases[] = {
        {"a database written", {u"load-db"_s, image.fileName()}, 0, {u"sleep"_s, u"sleep:shutdown"_s}},
        {"nothing written", {u"info"_s}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logind.forget();
        // The fake answers from this test's event loop while the program runs.
        const CliRun run = CliRunner()
                               .set(u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus.address())
                               .serveEvents()
                               .run(QStringList{u"--port"_s, sim.link()} + c.args);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        ASSERT_EQ(logind.calls.size(), c.locks.size());
        QStringList held;
        for (qsizetype i = 0; i < logind.calls.size(); ++i) {
            held.append(logind.calls[i].value(0));
            EXPECT_EQ(logind.calls[i].value(3), u"block"_s);
            EXPECT_TRUE(waitFor([&] { return logind.released(int(i)); })) << "given back when the program ended";
        }
        held.sort();
        EXPECT_EQ(held, c.locks);
    }
}

} // namespace
