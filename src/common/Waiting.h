#pragma once

#include <functional>

namespace corvane {

// The one way this program waits: on the port, on the update server, on the
// secret store and on a modal window alike. A wait runs in short slices with
// the front end's events handled between them (the window repaints, a click
// on "Отмена" or a signal is seen), ends at its deadline, and ends at once
// when waits are abandoned (the operation was cancelled, or the program is
// closing). Whatever the wait was for is never destroyed by it: a job that
// outlives its wait finishes on its own.
class Waiting
{
public:
    // The longest time between two pumps.
    static constexpr int kSliceMs = 10;

    enum class Outcome { Done, TimedOut, Abandoned };

    // `pump` lets the front end breathe; empty means the event loop's own
    // pending events only.
    explicit Waiting(std::function<void()> pump = {});

    // The end of one slice of a wait that blocks on its own (a poll on a
    // socket or a port of at most kSliceMs): pumps, then says whether the
    // wait may go on.
    bool slice();

    // Waits for `done` to turn true with the event loop running, for what
    // arrives as events (a D-Bus answer, a window being closed): at most
    // timeoutMs (negative: no deadline), at most kSliceMs between pumps.
    Outcome until(const std::function<bool()> &done, int timeoutMs);

    // Ends the waits running now and those that start before resume().
    void abandon() { m_abandoned = true; }
    void resume() { m_abandoned = false; }
    bool abandoned() const { return m_abandoned; }

private:
    std::function<void()> m_pump;
    bool m_abandoned = false;
};

} // namespace corvane
