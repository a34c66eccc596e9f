#include "device/PortDiscovery.h"

#include "device/DeviceProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

QString hex4(uint value)
{
    return QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

QByteArray canonicalPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

// A sysfs attribute holding a 16-bit hexadecimal number, such as "0483\n".
std::optional<uint> readHexAttribute(const QByteArray &folder, const char *name)
{
    const int fd = ::open(QByteArray(folder + '/' + name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    char text[16];
    ssize_t n;
    do
        n = ::read(fd, text, sizeof text);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    bool ok = false;
    const uint value = QByteArray(text, n).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return value;
}

// Walks up from a device folder to the nearest USB device above it (the
// folder with idVendor), never leaving the sysfs tree.
std::optional<QByteArray> usbDeviceAbove(QByteArray folder, const QByteArray &sysRoot)
{
    const QByteArray inside = sysRoot + '/';
    while (folder.startsWith(inside)) {
        if (::access(QByteArray(folder + "/idVendor").constData(), F_OK) == 0)
            return folder;
        folder.truncate(folder.lastIndexOf('/'));
    }
    return std::nullopt;
}

// The names in a folder (not "." and ".."), in plain byte order.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

SysfsPortEnumerator::SysfsPortEnumerator(QString root, QString devDir)
    : m_root(std::move(root))
    , m_devDir(std::move(devDir))
{
}

QList<PortRecord> SysfsPortEnumerator::enumerate() const
{
    // Plain system calls rather than QFileInfo: the window without a port
    // monitor runs this on every tick, over every tty of the machine.
    const QByteArray sysRoot = canonicalPath(QFile::encodeName(QDir(m_root).filePath(u"sys"_s)));
    if (sysRoot.isEmpty())
        return {};
    const QByteArray ttyClass = sysRoot + "/class/tty";

    QList<PortRecord> records;
    for (const QByteArray &name : namesIn(ttyClass)) {
        const QByteArray entry = ttyClass + '/' + name;
        // Virtual terminals, pseudo-terminals and the console, most of a
        // machine's ttys, have no USB device above them: their class link
        // says so without a look at the tree.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(entry.constData(), target, sizeof target - 1);
        if (length > 0 && QByteArrayView(target, length).contains("devices/virtual/"))
            continue;
        // Real ttys carry a "device" link to the interface or port device;
        // without one, the entry's own place in the tree still has the same
        // ancestors.
        QByteArray start = canonicalPath(entry + "/device");
        if (start.isEmpty())
            start = canonicalPath(entry);
        if (start.isEmpty())
            continue;
        const auto device = usbDeviceAbove(start, sysRoot);
        if (!device)
            continue;
        const auto vendor = readHexAttribute(*device, "idVendor");
        const auto product = readHexAttribute(*device, "idProduct");
        const auto revision = readHexAttribute(*device, "bcdDevice");
        // A device without its full identity is skipped, not mistaken for
        // the hub above it.
        if (!vendor || !product || !revision)
            continue;
        records.append({u"USB\\VID_%1&PID_%2&REV_%3"_s.arg(hex4(*vendor), hex4(*product), hex4(*revision)),
                        m_devDir + u'/' + QFile::decodeName(name)});
    }
    return records;
}

ConfiguredPortEnumerator::ConfiguredPortEnumerator(QString path)
    : m_path(std::move(path))
{
}

ConfiguredPortEnumerator::~ConfiguredPortEnumerator()
{
    if (m_changes >= 0)
        ::close(m_changes);
}

QList<PortRecord> ConfiguredPortEnumerator::enumerate() const
{
    // What the handle holds is news about the path, asked for now; the
    // folder to watch may have come or gone with it.
    if (m_changes >= 0) {
        const auto drain = [this] {
            char events[4096];
            while (::read(m_changes, events, sizeof events) > 0) {
            }
        };
        drain();
        // Moving the watch says so on the handle; what the folders held is
        // looked at below anyway.
        const int before = m_watch;
        if (watchFolder() && m_watch != before)
            drain();
    }
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return {};
    return {{detectorHardwareIdPrefix(), m_path}};
}

int ConfiguredPortEnumerator::changesHandle() const
{
    if (m_changesTried)
        return m_changes;
    m_changesTried = true;
    if (m_path.isEmpty())
        return -1;
    m_changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_changes >= 0 && !watchFolder()) {
        ::close(m_changes);
        m_changes = -1;
    }
    return m_changes;
}

bool ConfiguredPortEnumerator::watchFolder() const
{
    // The path's own folder: a link or device node there is made, renamed
    // over or removed when a device comes, is replaced or goes. Such a
    // folder may come and go with its devices (/dev/serial/by-id): until it
    // is back, the nearest folder above it is watched for its return.
    QString folder = QFileInfo(m_path).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != u"/"_s)
        folder = QFileInfo(folder).absolutePath();
    constexpr uint32_t kNews = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                             | IN_ONLYDIR;
    const int watch = ::inotify_add_watch(m_changes, QFile::encodeName(folder).constData(), kNews);
    if (watch < 0)
        return false;
    if (watch != m_watch && m_watch >= 0)
        (void)::inotify_rm_watch(m_changes, m_watch);
    m_watch = watch;
    return true;
}

QString detectorHardwareIdPrefix()
{
    return u"USB\\VID_%1&PID_%2"_s.arg(hex4(proto::kUsbVendorId), hex4(proto::kUsbProductId));
}

bool isDetectorHardwareId(const QString &hardwareId)
{
    const QString prefix = detectorHardwareIdPrefix();
    return QStringView(hardwareId).left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

bool isCandidatePort(const PortRecord &record)
{
    return !record.portPath.isEmpty() && isDetectorHardwareId(record.hardwareId);
}

std::optional<PortRecord> selectDetectorPort(const QList<PortRecord> &records)
{
    for (const PortRecord &record : records) {
        if (isCandidatePort(record))
            return record;
    }
    return std::nullopt;
}

} // namespace corvane
