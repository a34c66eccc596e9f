#include "common/Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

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

Waiting::Outcome Waiting::until(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    for (;;) {
        if (done())
            return Outcome::Done;
        if (m_abandoned)
            return Outcome::Abandoned;
        if (deadline.hasExpired())
            return Outcome::TimedOut;
        // Sleeps until an event comes, a slice at most: the timer makes sure
        // the wait wakes to look at its deadline and its abandonment.
        if (QCoreApplication::instance()) {
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(kSliceMs);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            QThread::msleep(kSliceMs);
        }
        if (done())
            return Outcome::Done;
        if (!slice())
            return Outcome::Abandoned;
    }
}

} // namespace corvane
