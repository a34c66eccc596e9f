#include "device/UdevPortEnumerator.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

std::unique_ptr<UdevPortEnumerator> UdevPortEnumerator::create()
{
    struct udev *udev = udev_new();
    if (!udev)
        return nullptr;
    // Where udevd runs, its own events come after its rules have set the
    // port's owner and access list, so the port found can be opened at once.
    // Without udevd (containers, minimal systems) its events never come:
    // listen to the kernel instead.
    const bool udevd = ::access("/run/udev/control", F_OK) == 0;
    const char *source = udevd ? "udev" : "kernel";
    struct udev_monitor *monitor = udev_monitor_new_from_netlink(udev, source);
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(udev);
        return nullptr;
    }
    return std::unique_ptr<UdevPortEnumerator>(new UdevPortEnumerator(udev, monitor, !udevd));
}

UdevPortEnumerator::UdevPortEnumerator(struct udev *udev, struct udev_monitor *monitor, bool fallback)
    : m_udev(udev)
    , m_monitor(monitor)
    , m_fallback(fallback)
{
}

UdevPortEnumerator::~UdevPortEnumerator()
{
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

QList<PortRecord> UdevPortEnumerator::enumerate() const
{
    if (takeEvents() || (m_fallback && m_sinceSearch.isValid() && m_sinceSearch.hasExpired(kSearchAnywayMs)))
        m_stale = true;
    if (m_stale) {
        // Marked fresh before the search: an event that arrives while it runs
        // is still in the queue for the next call.
        m_stale = false;
        m_sinceSearch.start();
        m_last = search();
    }
    return m_last;
}

int UdevPortEnumerator::changesHandle() const
{
    return udev_monitor_get_fd(m_monitor);
}

bool UdevPortEnumerator::takeEvents() const
{
    bool changed = false;
    const int fd = udev_monitor_get_fd(m_monitor);
    // Bounded, so that a socket that keeps failing cannot hold the tick.
    for (int round = 0; round < 4096; ++round) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return changed;
        if (ready.revents & POLLNVAL)
            return true;
        // An error on the socket (an overflowed queue) means lost events;
        // the receive below clears it.
        if (ready.revents & (POLLERR | POLLHUP))
            changed = true;
        errno = 0;
        struct udev_device *device = udev_monitor_receive_device(m_monitor);
        if (device) {
            // The filter already keeps to ttys; anything that passes counts.
            udev_device_unref(device);
            changed = true;
        } else if (errno != 0 && errno != EAGAIN && errno != EINTR) {
            // Lost events (ENOBUFS) or a broken monitor: the last search
            // cannot be trusted. A message for another subsystem or from a
            // foreign sender is dropped with EAGAIN.
            changed = true;
        }
    }
    return true;
}

QList<PortRecord> UdevPortEnumerator::search() const
{
    ++m_searches;
    // libudev's own enumeration reads every tty's whole uevent record and
    // its parents' (some 20 ms on a machine with 70 ttys); the sysfs walk
    // looks only at what the records need.
    return SysfsPortEnumerator().enumerate();
}

std::unique_ptr<PortEnumerator> makeWatchedPortEnumerator()
{
    if (auto watched = UdevPortEnumerator::create())
        return watched;
    return std::make_unique<SysfsPortEnumerator>();
}

} // namespace corvane
