#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {

using namespace Qt::StringLiterals;

// A fake sysfs laid out as the kernel lays it out, with real symlinks.
class FakeSysfs
{
public:
    FakeSysfs()
    {
        // The root hub carries USB identity attributes too; the walk must stop
        // at the nearest device.
        writeUsbIdentity(u"devices/pci0000:00/0000:00:14.0/usb1"_s, u"1d6b"_s, u"0002"_s, u"0601"_s);
        mkdir(u"class/tty"_s);
    }

    QString root() const { return m_dir.path(); }

    // A tty of a USB device: DEVICE/IFACE/tty/NAME, class link, device link
    // to the interface (cdc-acm style).
    void addAcm(const QString &name, const QString &usbDevice, const QString &vendor,
                const QString &product, const QString &revision, bool deviceLink = true)
    {
        const QString device = u"devices/pci0000:00/0000:00:14.0/usb1/"_s + usbDevice;
        writeUsbIdentity(device, vendor, product, revision);
        const QString iface = device + u'/' + usbDevice + u":1.0"_s;
        write(iface + u"/bInterfaceNumber"_s, "00\n");
        addTty(name, iface + u"/tty/"_s + name, deviceLink ? u"../../../"_s + usbDevice + u":1.0"_s : QString());
    }

    // A tty of a USB serial converter: the tty hangs below a port device of
    // its own under the interface (usb-serial style).
    void addUsbSerial(const QString &name, const QString &usbDevice, const QString &vendor,
                      const QString &product, const QString &revision)
    {
        const QString device = u"devices/pci0000:00/0000:00:14.0/usb1/"_s + usbDevice;
        writeUsbIdentity(device, vendor, product, revision);
        const QString port = device + u'/' + usbDevice + u":1.0/"_s + name;
        mkdir(port);
        addTty(name, port + u"/tty/"_s + name, u"../../../"_s + name);
    }

    // A tty with no USB device above it.
    void addTty(const QString &name, const QString &devicePath, const QString &deviceLink = {})
    {
        mkdir(devicePath);
        write(devicePath + u"/dev"_s, "166:0\n");
        m_ttys.insert(name, u"../../"_s + devicePath);
        plug(name);
        if (!deviceLink.isEmpty())
            link(deviceLink, devicePath + u"/device"_s);
    }

    void link(const QString &target, const QString &at)
    {
        ASSERT_TRUE(QFile::link(target, sys(at))) << qPrintable(at);
    }
    void remove(const QString &relative) { QFile::remove(sys(relative)); }
    // The tty's class entry goes away and comes back, as the kernel's does.
    void unplug(const QString &name) { remove(u"class/tty/"_s + name); }
    void plug(const QString &name) { link(m_ttys.value(name), u"class/tty/"_s + name); }

private:
    QString sys(const QString &relative) const { return m_dir.filePath(u"sys/"_s + relative); }
    void mkdir(const QString &relative) { ASSERT_TRUE(QDir().mkpath(sys(relative))); }
    void write(const QString &relative, const QByteArray &content)
    {
        mkdir(QFileInfo(relative).path());
        QFile file(sys(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void writeUsbIdentity(const QString &device, const QString &vendor, const QString &product,
                          const QString &revision)
    {
        write(device + u"/idVendor"_s, vendor.toLatin1() + '\n');
        write(device + u"/idProduct"_s, product.toLatin1() + '\n');
        write(device + u"/bcdDevice"_s, revision.toLatin1() + '\n');
    }

    QTemporaryDir m_dir;
    QHash<QString, QString> m_ttys; // name: the class entry's target
};

} // namespace corvane::test
