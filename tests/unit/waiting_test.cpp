// The one wait: it ends on what it waits for, its deadline or a stop, and
// sleeps meanwhile. How often the event loop wakes during a wait is read
// from the event dispatcher (its awake signal), not from a clock.
#include "common/Waiting.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Counts the event loop's wake-ups while it lives.
class WakeUps
{
public:
    WakeUps()
    {
        m_connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                        [this] { ++count; });
    }
    ~WakeUps() { QObject::disconnect(m_connection); }
    int count = 0;

private:
    QMetaObject::Connection m_connection;
};

} // namespace

TEST(Waiting, EndsOnWhatItWaitsForItsDeadlineOrAStop)
{
    enum class Ender { Event, Deadline, AbandonFromAnEvent, AbandonedBefore };
    struct Row
    {
        const char *name;
        Ender ender;
        int timeoutMs;
        Waiting::Outcome outcome;
    } rows[] = {
        {"an event makes it done", Ender::Event, -1, Waiting::Outcome::Done},
        {"the deadline", Ender::Deadline, 200, Waiting::Outcome::TimedOut},
        {"a stop from an event (a click, a signal)", Ender::AbandonFromAnEvent, -1, Waiting::Outcome::Abandoned},
        {"a stop before the wait began", Ender::AbandonedBefore, -1, Waiting::Outcome::Abandoned},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Waiting waiting;
        bool done = false;
        QTimer later;
        later.setSingleShot(true);
        if (row.ender == Ender::Event)
            QObject::connect(&later, &QTimer::timeout, [&done] { done = true; });
        if (row.ender == Ender::AbandonFromAnEvent)
            QObject::connect(&later, &QTimer::timeout, [&waiting] { waiting.abandon(); });
        if (row.ender == Ender::AbandonedBefore)
            waiting.abandon();
        later.start(100);
        EXPECT_EQ(waiting.until([&done] { return done; }, row.timeoutMs), row.outcome);
        // Abandoned until resumed; then it waits again.
        if (row.outcome == Waiting::Outcome::Abandoned) {
            EXPECT_EQ(waiting.until([] { return false; }, 0), Waiting::Outcome::Abandoned);
            waiting.resume();
            EXPECT_EQ(waiting.until([] { return false; }, 0), Waiting::Outcome::TimedOut);
        }
    }
}

// Nothing wakes a wait on a period: a wait of 1.5 s with nothing happening
// wakes the event loop a handful of times (its deadline), not once every few
// milliseconds. The same for a wait without a deadline that a stop ends.
TEST(Waiting, SleepsUntilSomethingHappens)
{
    {
        Waiting waiting;
        QCoreApplication::processEvents();
        WakeUps wakeUps;
        EXPECT_EQ(waiting.until([] { return false; }, 1500), Waiting::Outcome::TimedOut);
        EXPECT_LE(wakeUps.count, 5);
    }
    {
        Waiting waiting;
        QTimer::singleShot(1500, [&waiting] { waiting.abandon(); });
        QCoreApplication::processEvents();
        WakeUps wakeUps;
        EXPECT_EQ(waiting.until([] { return false; }, -1), Waiting::Outcome::Abandoned);
        EXPECT_LE(wakeUps.count, 5);
    }
}

// A stop made outside the event handlers of the wait (from a nested wait's
// handler, say) still ends the outer wait at its next look, not at its
// deadline.
TEST(Waiting, ANestedWaitsStopEndsTheOuterOne)
{
    Waiting waiting;
    Waiting inner;
    QTimer::singleShot(50, [&] {
        // An inner wait (another window's) that ends on its own, after which
        // the outer one has been stopped.
        inner.until([] { return false; }, 50);
        waiting.abandon();
    });
    EXPECT_EQ(waiting.until([] { return false; }, 60000), Waiting::Outcome::Abandoned);
}
