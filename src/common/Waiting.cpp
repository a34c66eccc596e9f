#include "common/Waiting.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <optional>

namespace corvane {

Waiting::Waiting(std::function<void()> pump)
    : m_pump(std::move(pump))
{
}

bool Waiting::slice()
{
    if (m_abandoned)
        return false;
    if (m_pump)
        m_pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return !m_abandoned;
}

void Waiting::abandon()
{
    m_abandoned = true;
    // A wait asleep in the event loop looks at it now, not at its next event.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

Waiting::Outcome Waiting::until(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    const auto outcome = [&]() -> std::optional<Outcome> {
        if (done())
            return Outcome::Done;
        if (m_abandoned)
            return Outcome::Abandoned;
        if (deadline.hasExpired())
            return Outcome::TimedOut;
        return std::nullopt;
    };
    if (const auto now = outcome())
        return *now;
    if (!QCoreApplication::instance()) {
        // No event loop, so no event can end it: only another thread, or
        // the deadline.
        for (;;) {
            QThread::msleep(kSliceMs);
            if (const auto now = outcome())
                return *now;
        }
    }
    // The deadline is the one timer of the wait: it wakes the loop once, at
    // the end.
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    bool ended = false;
    QObject::connect(&end, &QTimer::timeout, [&ended] { ended = true; });
    if (timeoutMs >= 0)
        end.start(timeoutMs);
    for (;;) {
        // Sleeps until events come, and handles them.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (done())
            return Outcome::Done;
        if (m_abandoned)
            return Outcome::Abandoned;
        if (ended || deadline.hasExpired())
            return Outcome::TimedOut;
    }
}

} // namespace corvane
