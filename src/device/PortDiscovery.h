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
    // ask again and again; -1 where there is none. Reading the records takes
    // what it holds.
    virtual int changesHandle() const { return -1; }
    // Whether a change may come without the handle turning readable, so
    // that a caller waiting on it should still ask now and then.
    virtual bool missesChanges() const { return true; }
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
// otherwise. Its change handle watches the folder that holds the path: the
// path may come, go, or be replaced by another device's (a new link, a new
// device node) while the old device stays open.
class ConfiguredPortEnumerator : public PortEnumerator
{
public:
    explicit ConfiguredPortEnumerator(QString path);
    ~ConfiguredPortEnumerator() override;
    ConfiguredPortEnumerator(const ConfiguredPortEnumerator &) = delete;
    ConfiguredPortEnumerator &operator=(const ConfiguredPortEnumerator &) = delete;

    QList<PortRecord> enumerate() const override;
    bool isSearch() const override { return false; }
    int changesHandle() const override;
    bool missesChanges() const override { return changesHandle() < 0; }

private:
    bool watchFolder() const;

    QString m_path;
    // An inotify descriptor, made on first use, and its one watch.
    mutable int m_changes = -1;
    mutable int m_watch = -1;
    mutable bool m_changesTried = false;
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

} // namespace corvane
