#pragma once

#include <QByteArray>
#include <QHash>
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
    // Whether the records are candidates found by a search (several boards
    // may share the detector's USB ID), not the one port a person named.
    virtual bool isSearch() const { return true; }
    // A descriptor that turns readable when ports may have come or gone
    // (a uevent monitor), for a caller that would rather wait on it than
    // ask again and again; -1 where there is none.
    virtual int changesHandle() const { return -1; }
};

// Reads ROOT/sys/class/tty. A tty backed by a USB device yields the device's
// hardware ID and the port path /dev/NAME. The port path is always /dev/NAME,
// whatever the root: the root only moves where sysfs is read, so tests can
// hand in a fake tree (and, with devDir, a folder where its ports are).
// Ordered by tty name (plain character order).
class SysfsPortEnumerator : public PortEnumerator
{
public:
    explicit SysfsPortEnumerator(QString root = QStringLiteral("/"), QString devDir = QStringLiteral("/dev"));
    QList<PortRecord> enumerate() const override;

private:
    QString m_root;
    QString m_devDir;
};

// A port named by the user instead of searched for: one record carrying the
// detector's hardware ID while the path exists (symlinks followed), none
// otherwise.
class ConfiguredPortEnumerator : public PortEnumerator
{
public:
    explicit ConfiguredPortEnumerator(QString path);
    QList<PortRecord> enumerate() const override;
    bool isSearch() const override { return false; }

private:
    QString m_path;
};

// USB\VID_0483&PID_5740: the start of the detector's hardware ID.
QString detectorHardwareIdPrefix();

// Whether the first 21 characters of a hardware ID (fewer if it is shorter)
// are the detector's prefix, letter case ignored.
bool isDetectorHardwareId(const QString &hardwareId);

// Whether a record names a port and carries the detector's hardware ID: a
// candidate to ask who it is.
bool isCandidatePort(const PortRecord &record);

// The first record in order that is a candidate.
std::optional<PortRecord> selectDetectorPort(const QList<PortRecord> &records);

// The candidates that did not answer the identification, each as it was
// plugged in then. Many boards share the detector's USB ID; such a board is
// asked who it is once, and then not again until it has gone away and come
// back: nothing else is ever sent to it.
//
// A plug is told by the path and what it leads to: the inode and change time
// of the path itself and of the device node it resolves to, and the node's
// device number. The kernel (devtmpfs, devpts), udev (its links) and a
// simulator (its link) make these anew on every plug, so a device that came
// back under the same name and number is still a new plug. (New access
// rights on the node change its change time too: such a port is asked once
// more, which does no harm.) A path that cannot be looked at is never
// remembered: it is asked again.
//
// The port that answered as the detector is not counted silent while it
// stays plugged in: a detector busy for a moment (after a firmware image,
// say) is asked again on the next search.
class SilentPorts
{
public:
    void remember(const QString &path);
    bool holds(const QString &path) const;
    // The detector answered on this port, as it is plugged in now.
    void answered(const QString &path);
    // Forgets the ports no longer among `records`: they have gone away.
    void keepOnly(const QList<PortRecord> &records);

    static QByteArray plugOf(const QString &path);

private:
    QHash<QString, QByteArray> m_plugs;
    QString m_answeredPath;
    QByteArray m_answeredPlug;
};

} // namespace corvane
