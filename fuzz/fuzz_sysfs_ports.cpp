// The port records read from sysfs: the input lays out a fake tree under a
// root of its own, one line per entry, and SysfsPortEnumerator reads it as
// the session reads /sys:
//   d PATH            a folder
//   f PATH TEXT       a file holding TEXT and a newline
//   l PATH TARGET     a symlink (an absolute TARGET is taken inside the root)
// PATH never leaves the root, nor passes a symlink on its way (nothing is
// ever written outside the root); a TARGET may point anywhere, as in a
// damaged tree, but the attribute files themselves are never links, so
// nothing but the fake tree's own files is read.

#include "FuzzSupport.h"

#include "device/PortDiscovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace corvane;

namespace {

// The path inside the root, or nothing when it would leave it.
QString inside(const QString &root, QString path)
{
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};
    QString at = root;
    for (const QString &part : path.split(u'/')) {
        if (part == QStringLiteral(".."))
            return {};
        at += u'/' + part;
        if (QFileInfo(at).isSymLink())
            return {};
    }
    return at;
}

void build(const QString &root, const QByteArray &input)
{
    static const QStringList attributes = {QStringLiteral("idVendor"), QStringLiteral("idProduct"),
                                           QStringLiteral("bcdDevice")};
    int entries = 0;
    for (const QByteArray &rawLine : input.split('\n')) {
        if (++entries > 200)
            break;
        const QString line = QString::fromUtf8(rawLine);
        if (line.size() < 3 || line[1] != u' ')
            continue;
        const QString rest = line.mid(2);
        const qsizetype space = rest.indexOf(u' ');
        const QString path = inside(root, space < 0 ? rest : rest.left(space));
        const QString argument = space < 0 ? QString() : rest.mid(space + 1);
        if (path.isEmpty())
            continue;
        switch (line[0].unicode()) {
        case u'd':
            QDir().mkpath(path);
            break;
        case u'f': {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(argument.toUtf8() + '\n');
            break;
        }
        case u'l':
            if (argument.isEmpty() || argument.contains(QChar(0)) || attributes.contains(QFileInfo(path).fileName()))
                break;
            QDir().mkpath(QFileInfo(path).path());
            QFile::link(argument.startsWith(u'/') ? root + argument : argument, path);
            break;
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString root = fuzz::scratchDir() + QStringLiteral("/root");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    build(root, fuzz::bytesOf(data, size));

    const QList<PortRecord> records = SysfsPortEnumerator(root).enumerate();
    static const QRegularExpression hardwareId(
        QStringLiteral("^USB\\\\VID_[0-9A-F]{4}&PID_[0-9A-F]{4}&REV_[0-9A-F]{4}$"));
    QString previous;
    for (const PortRecord &record : records) {
        FUZZ_CHECK(hardwareId.match(record.hardwareId).hasMatch());
        FUZZ_CHECK(record.portPath.startsWith(QStringLiteral("/dev/")));
        const QString name = record.portPath.mid(5);
        FUZZ_CHECK(!name.isEmpty() && !name.contains(u'/'));
        FUZZ_CHECK(previous.isEmpty() || previous < name);
        previous = name;
        // Every record stands for an entry of the tty class.
        FUZZ_CHECK(QFileInfo(root + QStringLiteral("/sys/class/tty/") + name).exists()
                   || QFileInfo(root + QStringLiteral("/sys/class/tty/") + name).isSymLink());
    }

    const auto chosen = selectDetectorPort(records);
    const auto first = std::find_if(records.cbegin(), records.cend(), [](const PortRecord &r) {
        return r.hardwareId.startsWith(QStringLiteral("USB\\VID_0483&PID_5740&"));
    });
    FUZZ_CHECK(chosen.has_value() == (first != records.cend()));
    if (chosen)
        FUZZ_CHECK(*chosen == *first);
    return 0;
}
