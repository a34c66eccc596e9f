#pragma once

#include <functional>

namespace corvane {

// The one way this program waits: on the port, on the update server, on the
// secret store and on a modal window alike. A wait sleeps until something
// happens: what it waits for (an event: a D-Bus answer, a window closed), its
// deadline, or a stop (abandon(), which wakes it at once); nothing wakes it
// on a period. Waits that block on a descriptor of their own (a poll on the
// port or a socket, in slices of at most kSliceMs while an operation runs)
// call slice() between their slices instead: the front end's events are
// handled there (the window repaints, a click on "Отмена" or a signal is
// seen). Whatever the wait was for is never destroyed by it: a job that
// outlives its wait finishes on its own.
class Waiting
{
public:
    // The longest time between two pumps of a wait that blocks on its own.
    static constexpr int kSliceMs = 10;

    enum class Outcome { Done, TimedOut, Abandoned };

    // `pump` lets the front end breathe between slices; empty means the
    // event loop's own pending events only.
    explicit Waiting(std::function<void()> pump = {});

    // The end of one slice of a wait that blocks on its own (a poll on a
    // socket or a port of at most kSliceMs): pumps, then says whether the
    // wait may go on.
    bool slice();

    // Waits with the event loop running for `done` to turn true, for what
    // arrives as events (a D-Bus answer, a window being closed): `done` is
    // looked at after each batch of events. At most timeoutMs (negative: no
    // deadline). Something that makes `done` true from another thread must
    // wake the event loop (post an event, or a descriptor it watches).
    Outcome until(const std::function<bool()> &done, int timeoutMs);

    // Ends the waits running now and those that start before resume().
    void abandon();
    void resume() { m_abandoned = false; }
    bool abandoned() const { return m_abandoned; }

private:
    std::function<void()> m_pump;
    bool m_abandoned = false;
};

} // namespace corvane
