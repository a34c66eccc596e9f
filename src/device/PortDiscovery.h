#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One serial port the system knows: the hardware ID of the device behind it,
// in the Windows form (USB\VID_0483&PID_5740&REV_0200), and the path to open.
struct PortRecord
{
    QString hardwareId;
    QString portPath;

    friend bool operator==(const PortRecord &, const PortRecord &) = default;
};

class PortEnumerator
{
public:
    virtual ~PortEnumerator() = default;
    // Every port present now, in a stable order. Nothing is cached.
    virtual QList<PortRecord> enumerate() const = 0;
};

// Reads ROOT/sys/class/tty. A tty backed by a USB device yields the device's
// hardware ID and the port path /dev/NAME. The port path is always /dev/NAME,
// whatever the root: the root only moves where sysfs is read, so tests can
// hand in a fake tree. Ordered by tty name (plain character order).
class SysfsPortEnumerator : public PortEnumerator
{
public:
    explicit SysfsPortEnumerator(QString root = QStringLiteral("/"));
    QList<PortRecord> enumerate() const override;

private:
    QString m_root;
};

// A port named by the user instead of searched for: one record carrying the
// detector's hardware ID while the path exists (symlinks followed), none
// otherwise.
class ConfiguredPortEnumerator : public PortEnumerator
{
public:
    explicit ConfiguredPortEnumerator(QString path);
    QList<PortRecord> enumerate() const override;

private:
    QString m_path;
};

// USB\VID_0483&PID_5740: the start of the detector's hardware ID.
QString detectorHardwareIdPrefix();

// Whether the first 21 characters of a hardware ID (fewer if it is shorter)
// are the detector's prefix, letter case ignored.
bool isDetectorHardwareId(const QString &hardwareId);

// The first record in order that names a port and whose hardware ID is the
// detector's.
std::optional<PortRecord> selectDetectorPort(const QList<PortRecord> &records);

} // namespace corvane
