#include "device/PortDiscovery.h"

#include "device/DeviceProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

QString hex4(uint value)
{
    return QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

// A sysfs attribute holding a 16-bit hexadecimal number, such as "0483\n".
std::optional<uint> readHexAttribute(const QString &folder, const QString &name)
{
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const uint value = file.read(16).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return value;
}

// Walks up from a device folder to the nearest USB device above it (the
// folder with idVendor), never leaving the sysfs tree.
std::optional<QString> usbDeviceAbove(QString folder, const QString &sysRoot)
{
    while (folder.startsWith(sysRoot + u'/')) {
        if (QFileInfo::exists(folder + u"/idVendor"_s))
            return folder;
        folder.truncate(folder.lastIndexOf(u'/'));
    }
    return std::nullopt;
}

} // namespace

SysfsPortEnumerator::SysfsPortEnumerator(QString root, QString devDir)
    : m_root(std::move(root))
    , m_devDir(std::move(devDir))
{
}

QList<PortRecord> SysfsPortEnumerator::enumerate() const
{
    const QString sysRoot = QFileInfo(QDir(m_root).filePath(u"sys"_s)).canonicalFilePath();
    if (sysRoot.isEmpty())
        return {};
    const QDir ttyClass(sysRoot + u"/class/tty"_s);
    QStringList names = ttyClass.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::NoSort);
    std::sort(names.begin(), names.end());

    QList<PortRecord> records;
    for (const QString &name : names) {
        const QString entry = ttyClass.filePath(name);
        // Real ttys carry a "device" link to the interface or port device;
        // without one, the entry's own place in the tree still has the same
        // ancestors. Virtual terminals have no USB device above them.
        QString start = QFileInfo(entry + u"/device"_s).canonicalFilePath();
        if (start.isEmpty())
            start = QFileInfo(entry).canonicalFilePath();
        if (start.isEmpty())
            continue;
        const auto device = usbDeviceAbove(start, sysRoot);
        if (!device)
            continue;
        const auto vendor = readHexAttribute(*device, u"idVendor"_s);
        const auto product = readHexAttribute(*device, u"idProduct"_s);
        const auto revision = readHexAttribute(*device, u"bcdDevice"_s);
        // A device without its full identity is skipped, not mistaken for
        // the hub above it.
        if (!vendor || !product || !revision)
            continue;
        records.append({u"USB\\VID_%1&PID_%2&REV_%3"_s.arg(hex4(*vendor), hex4(*product), hex4(*revision)),
                        m_devDir + u'/' + name});
    }
    return records;
}

ConfiguredPortEnumerator::ConfiguredPortEnumerator(QString path)
    : m_path(std::move(path))
{
}

QList<PortRecord> ConfiguredPortEnumerator::enumerate() const
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return {};
    return {{detectorHardwareIdPrefix(), m_path}};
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

QByteArray SilentPorts::plugOf(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat link{};
    struct stat node{};
    if (encoded.isEmpty() || ::lstat(encoded.constData(), &link) != 0 || ::stat(encoded.constData(), &node) != 0)
        return {};
    QByteArray plug;
    for (const struct stat *st : {&link, &node}) {
        plug += QByteArray::number(quint64(st->st_dev)) + ':' + QByteArray::number(quint64(st->st_ino)) + ':'
              + QByteArray::number(qint64(st->st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st->st_ctim.tv_nsec))
              + '/';
    }
    return plug + QByteArray::number(quint64(node.st_rdev));
}

void SilentPorts::remember(const QString &path)
{
    const QByteArray plug = plugOf(path);
    if (!plug.isEmpty() && !(path == m_answeredPath && plug == m_answeredPlug))
        m_plugs.insert(path, plug);
}

void SilentPorts::answered(const QString &path)
{
    m_answeredPath = path;
    m_answeredPlug = plugOf(path);
    m_plugs.remove(path);
}

bool SilentPorts::holds(const QString &path) const
{
    const auto found = m_plugs.constFind(path);
    return found != m_plugs.cend() && *found == plugOf(path);
}

void SilentPorts::keepOnly(const QList<PortRecord> &records)
{
    for (auto it = m_plugs.begin(); it != m_plugs.end();) {
        const bool present = std::any_of(records.cbegin(), records.cend(),
                                         [&](const PortRecord &record) { return record.portPath == it.key(); });
        it = present ? std::next(it) : m_plugs.erase(it);
    }
}

} // namespace corvane
