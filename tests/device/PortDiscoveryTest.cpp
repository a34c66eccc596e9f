/*
 * Tests the search for the detector's port, which has two steps: an enumerator lists the ports
 * present as records of hardware ID and path, and selectDetectorPort picks the first record that
 * fits. The sysfs enumerator reads trees built by FakeSysfs, and the one for a configured path
 * looks at real files and links. The latter also offers a handle to poll for changes; enumerating
 * takes the pending news, so a caller polls first and enumerates after.
 */
#include "device/PortDiscovery.h"

#include "device/FakeSysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::FakeSysfs;

namespace {

TEST(SysfsPortEnumerator, UsbTtysInNameOrderOthersSkipped)
{
    FakeSysfs sysfs;
    // Created out of order; names are sorted.
    sysfs.addUsbSerial(u"ttyUSB0"_s, u"1-3"_s, u"1a86"_s, u"7523"_s, u"0264"_s);
    sysfs.addAcm(u"ttyACM1"_s, u"1-2"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0100"_s);
    // Neither this port nor the console below sits under a USB device, so there is no hardware ID
    // to build and both are left out.
    sysfs.addTty(u"ttyS0"_s, u"devices/platform/serial8250/tty/ttyS0"_s, u"../../../serial8250"_s);
    sysfs.addTty(u"tty0"_s, u"devices/virtual/tty/tty0"_s);

    // Vendor and product come out in upper case (1a86 becomes VID_1A86), and the paths lie in /dev
    // because no other device folder is passed.
    const QList<PortRecord> expected = {
        {u"USB\\VID_0483&PID_5740&REV_0100"_s, u"/dev/ttyACM0"_s},
        {u"USB\\VID_0483&PID_5740&REV_0200"_s, u"/dev/ttyACM1"_s},
        {u"USB\\VID_1A86&PID_7523&REV_0264"_s, u"/dev/ttyUSB0"_s},
    };
    EXPECT_EQ(SysfsPortEnumerator(sysfs.root()).enumerate(), expected);
}

TEST(SysfsPortEnumerator, TtyWithoutDeviceLinkFoundThroughItsOwnPlace)
{
    FakeSysfs sysfs;
    // Without the device link, the USB device has to be found by going up from the tty's own
    // folder in the tree.
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s, /*deviceLink=*/false);
    const QList<PortRecord> expected = {{u"USB\\VID_0483&PID_5740&REV_0200"_s, u"/dev/ttyACM0"_s}};
    EXPECT_EQ(SysfsPortEnumerator(sysfs.root()).enumerate(), expected);
}

TEST(SysfsPortEnumerator, BrokenEntriesAndMissingTreesGiveNothing)
{
    {
        FakeSysfs sysfs;
        // A class entry whose target was never created, as when a device goes away during the
        // listing.
        sysfs.link(u"../../devices/gone/tty/ttyACM9"_s, u"class/tty/ttyACM9"_s);
        sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"0483"_s, u"5740"_s, u"0200"_s);
        // The nearest USB device lacks an attribute: that tty is skipped,
        // not attributed to the hub above it.
        sysfs.remove(u"devices/pci0000:00/0000:00:14.0/usb1/1-1/bcdDevice"_s);
        EXPECT_TRUE(SysfsPortEnumerator(sysfs.root()).enumerate().isEmpty());
    }
    // A root without a tty class and a root that does not exist both give an empty list, the same
    // as having no ports.
    QTemporaryDir empty;
    EXPECT_TRUE(SysfsPortEnumerator(empty.path()).enumerate().isEmpty());
    EXPECT_TRUE(SysfsPortEnumerator(empty.filePath(u"nowhere"_s)).enumerate().isEmpty());
}

TEST(SelectDetectorPort, RuleOverRecords)
{
    const PortRecord acm0{u"USB\\VID_0483&PID_5740&REV_0200"_s, u"/dev/ttyACM0"_s};
    const PortRecord acm1{u"USB\\VID_0483&PID_5740&REV_0100"_s, u"/dev/ttyACM1"_s};
    const PortRecord other{u"USB\\VID_1A86&PID_7523&REV_0264"_s, u"/dev/ttyUSB0"_s};
    struct Case
    {
        const char *what;
        QList<PortRecord> records;
        std::optional<PortRecord> expected;
    };
    // The rule compares the first 21 characters, the length of "USB\VID_0483&PID_5740", without
    // regard to case. The revision behind them is therefore free, and "PID_57401" still matches.
    // The first match in list order wins, even when its path sorts later, and the record is
    // returned unchanged, lower case included.
    const Case cases[] = {
        {"nothing present", {}, std::nullopt},
        {"only another device", {other}, std::nullopt},
        {"after another device", {other, acm0}, acm0},
        {"two detectors: the first in order", {acm1, acm0}, acm1},
        {"lower case matches",
         {{u"usb\\vid_0483&pid_5740&rev_0200"_s, u"/dev/ttyACM3"_s}},
         PortRecord{u"usb\\vid_0483&pid_5740&rev_0200"_s, u"/dev/ttyACM3"_s}},
        {"exactly the 21 characters",
         {{u"USB\\VID_0483&PID_5740"_s, u"/dev/ttyACM4"_s}},
         PortRecord{u"USB\\VID_0483&PID_5740"_s, u"/dev/ttyACM4"_s}},
        {"only the first 21 characters count",
         {{u"USB\\VID_0483&PID_57401"_s, u"/dev/ttyACM5"_s}},
         PortRecord{u"USB\\VID_0483&PID_57401"_s, u"/dev/ttyACM5"_s}},
        {"shorter than 21 characters", {{u"USB\\VID_0483&PID_574"_s, u"/dev/ttyACM6"_s}}, std::nullopt},
        {"other product", {{u"USB\\VID_0483&PID_5741"_s, u"/dev/ttyACM7"_s}}, std::nullopt},
        {"no port name is skipped", {{acm0.hardwareId, QString()}, acm1}, acm1},
        {"empty hardware ID", {{QString(), u"/dev/ttyACM8"_s}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selectDetectorPort(c.records), c.expected) << c.what;
}

TEST(SelectDetectorPort, FindsDetectorInFakeSysfs)
{
    FakeSysfs sysfs;
    // Another vendor's board takes the first name, so choosing by name or position instead of ID
    // would fail.
    sysfs.addAcm(u"ttyACM0"_s, u"1-1"_s, u"2341"_s, u"0043"_s, u"0001"_s);
    sysfs.addAcm(u"ttyACM1"_s, u"1-2"_s, u"0483"_s, u"5740"_s, u"0200"_s);
    const auto found = selectDetectorPort(SysfsPortEnumerator(sysfs.root()).enumerate());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->portPath, u"/dev/ttyACM1"_s);
}

TEST(ConfiguredPortEnumerator, PresentWhilePathExists)
{
    QTemporaryDir dir;
    const QString port = dir.filePath(u"port"_s);
    const QString viaLink = dir.filePath(u"by-id"_s);
    const QString dangling = dir.filePath(u"dangling"_s);
    {
        QFile file(port);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(port, viaLink));
    // A symbolic link can be made without its target existing; this one stays dangling throughout
    // the test.
    ASSERT_TRUE(QFile::link(dir.filePath(u"missing"_s), dangling));

    for (const QString &path : {port, viaLink}) {
        const QList<PortRecord> records = ConfiguredPortEnumerator(path).enumerate();
        ASSERT_EQ(records.size(), 1) << qPrintable(path);
        // The record keeps the path as it was configured, not the file the link leads to.
        EXPECT_EQ(records[0].portPath, path);
        // There is no USB device behind the path, so the enumerator has to supply a hardware ID
        // that passes the selection rule.
        EXPECT_EQ(selectDetectorPort(records), records[0]) << "the record counts as the detector";
    }
    for (const QString &path : {dangling, dir.filePath(u"missing"_s), QString()})
        EXPECT_TRUE(ConfiguredPortEnumerator(path).enumerate().isEmpty()) << qPrintable(path);

    // The link itself stays in place; presence is judged by what it leads to.
    QFile::remove(port);
    EXPECT_TRUE(ConfiguredPortEnumerator(viaLink).enumerate().isEmpty()) << "gone once unplugged";
}

TEST(ConfiguredPortEnumerator, ItsHandleTellsOfThePathComingGoingAndReplaced)
{
    // A path in a folder that goes with its last device and comes back, as
    // /dev/serial/by-id does.
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"by-id"_s);
    const QString port = folder + u"/usb-port"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(dir.filePath(u"node-1"_s), port));
    ConfiguredPortEnumerator named(port);
    // Fetched once and polled through all the steps below, so the same descriptor has to go on
    // reporting after the watched folder is removed and made again.
    const int handle = named.changesHandle();
    ASSERT_GE(handle, 0);
    EXPECT_FALSE(named.missesChanges());
    // Polls with a timeout of zero, so it returns at once and tells whether a change is waiting
    // without taking it.
    const auto news = [handle] {
        pollfd ready{handle, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    };
    EXPECT_FALSE(news());

    struct Step
    {
        const char *what;
        std::function<void()> change;
        qsizetype records;
    };
    // Lies in the same folder as the port, so the rename swaps one link for the other in a single
    // step and the name is never absent in between.
    const QString replacement = folder + u"/.usb-port.new"_s;
    // Each step starts from the state the one before left, so their order matters: the folder must
    // be back before a link can be made in it.
    const Step steps[] = {
        {"replaced by a link renamed over it",
         [&] {
             QFile::link(dir.filePath(u"node-2"_s), replacement);
             ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(port).constData());
         },
         0}, // node-2 does not exist: a dangling link is no port
        {"gone with its folder",
         [&] {
             QFile::remove(port);
             QDir(folder).removeRecursively();
         },
         0},
        {"its folder back", [&] { QDir().mkpath(folder); }, 0},
        {"back", [&] { QFile::link(dir.filePath(u"node-1"_s), port); }, 1},
    };
    // Gives the link of the last step something to lead to; without this file that step would
    // yield no record either.
    QFile node(dir.filePath(u"node-1"_s));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Checked before enumerating, because enumerate() reads the handle empty. A step that
        // yields no record must still give news, since the path changed.
        EXPECT_TRUE(news());
        EXPECT_EQ(named.enumerate().size(), step.records);
        EXPECT_FALSE(news()) << "read once, the news is taken";
    }
}

} // namespace
