#include "device/UdevPortEnumerator.h"

#include <QFile>

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

QString hex4(uint value)
{
    return QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

std::optional<uint> hexAttribute(struct udev_device *device, const char *name)
{
    const char *text = udev_device_get_sysattr_value(device, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const uint value = QByteArray(text).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return value;
}

} // namespace

std::unique_ptr<UdevPortEnumerator> UdevPortEnumerator::create()
{
    struct udev *udev = udev_new();
    if (!udev)
        return nullptr;
    // Where udevd runs, its own events come after its rules have set the
    // port's owner and access list, so the port found can be opened at once.
    // Without udevd (containers, minimal systems) its events never come:
    // listen to the kernel instead.
    const char *source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    struct udev_monitor *monitor = udev_monitor_new_from_netlink(udev, source);
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(udev);
        return nullptr;
    }
    return std::unique_ptr<UdevPortEnumerator>(new UdevPortEnumerator(udev, monitor));
}

UdevPortEnumerator::UdevPortEnumerator(struct udev *udev, struct udev_monitor *monitor)
    : m_udev(udev)
    , m_monitor(monitor)
{
}

UdevPortEnumerator::~UdevPortEnumerator()
{
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

QList<PortRecord> UdevPortEnumerator::enumerate() const
{
    if (takeEvents() || (m_sinceSearch.isValid() && m_sinceSearch.hasExpired(kSearchAnywayMs)))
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
    std::vector<std::pair<QByteArray, PortRecord>> found;
    struct udev_enumerate *enumeration = udev_enumerate_new(m_udev);
    if (!enumeration) {
        m_stale = true;
        return {};
    }
    if (udev_enumerate_add_match_subsystem(enumeration, "tty") < 0
        || udev_enumerate_scan_devices(enumeration) < 0) {
        udev_enumerate_unref(enumeration);
        m_stale = true;
        return {};
    }
    struct udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration))
    {
        struct udev_device *tty = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!tty)
            continue;
        // The parent is owned by the tty's object and goes with it.
        struct udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
        if (usb) {
            const auto vendor = hexAttribute(usb, "idVendor");
            const auto product = hexAttribute(usb, "idProduct");
            const auto revision = hexAttribute(usb, "bcdDevice");
            const char *name = udev_device_get_sysname(tty);
            // A device without its full identity is skipped, as the sysfs
            // search skips it.
            if (vendor && product && revision && name) {
                const char *node = udev_device_get_devnode(tty);
                found.emplace_back(
                    QByteArray(name),
                    PortRecord{u"USB\\VID_%1&PID_%2&REV_%3"_s.arg(hex4(*vendor), hex4(*product), hex4(*revision)),
                               node ? QFile::decodeName(node) : u"/dev/"_s + QFile::decodeName(name)});
            }
        }
        udev_device_unref(tty);
    }
    udev_enumerate_unref(enumeration);

    // By tty name in plain character order, as the sysfs search orders them.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<PortRecord> records;
    records.reserve(qsizetype(found.size()));
    for (auto &item : found)
        records.append(std::move(item.second));
    return records;
}

std::unique_ptr<PortEnumerator> makeWatchedPortEnumerator()
{
    if (auto watched = UdevPortEnumerator::create())
        return watched;
    return std::make_unique<SysfsPortEnumerator>();
}

} // namespace corvane
