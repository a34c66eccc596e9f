#pragma once

#include "device/PortDiscovery.h"

#include <QElapsedTimer>

#include <memory>

struct udev;
struct udev_monitor;

namespace corvane {

// The system's ports for a caller that asks every second: a libudev monitor
// on uevents of the tty subsystem tells when a tty has come or gone; until
// then the last search still holds and is handed back as it was, so an idle
// window does not walk every tty of the machine each tick. The search itself
// is SysfsPortEnumerator's on the real system. Where udevd runs, its events
// come for every port (after its rules gave the port its owner and access
// list), and nothing else is needed. Without udevd the monitor listens to the
// kernel, which a container's network namespace may never hear from: a
// detector would stay hidden for good, so there the search also runs again
// every 30 seconds (a walk of sysfs of a millisecond or two).
class UdevPortEnumerator : public PortEnumerator
{
public:
    // Null when libudev cannot be set up or no monitor can be opened: the
    // caller then searches sysfs on every call.
    static std::unique_ptr<UdevPortEnumerator> create();
    ~UdevPortEnumerator() override;

    QList<PortRecord> enumerate() const override;
    int changesHandle() const override;
    bool missesChanges() const override { return m_fallback; }

    static constexpr qint64 kSearchAnywayMs = 30000;

    // How many times the system has been searched, for tests and benchmarks.
    int searches() const { return m_searches; }

private:
    UdevPortEnumerator(struct udev *udev, struct udev_monitor *monitor, bool fallback);
    // Reads what the monitor has queued; true when a tty came, went or
    // changed, or when events may have been lost.
    bool takeEvents() const;
    QList<PortRecord> search() const;

    struct udev *m_udev = nullptr;
    struct udev_monitor *m_monitor = nullptr;
    bool m_fallback = true; // udevd does not run: search now and then anyway
    mutable QList<PortRecord> m_last;
    mutable QElapsedTimer m_sinceSearch;
    mutable bool m_stale = true;
    mutable int m_searches = 0;
};

// The search the window's watch runs every tick: libudev with a monitor
// where one can be opened, otherwise sysfs read afresh each time.
std::unique_ptr<PortEnumerator> makeWatchedPortEnumerator();

} // namespace corvane
