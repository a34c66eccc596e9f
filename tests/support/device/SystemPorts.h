#pragma once

#include "device/FakeSysfs.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace corvane::test {

// Runs a program (through CliRunner::wrappedIn) on a machine whose USB serial
// ports are those of a fake tree: in a mount namespace of its own, the tree
// is /sys and every entry of `devDir` (a simulator's link, say) is /dev/NAME,
// so the program searches as it searches a real machine. Root only.
inline QStringList systemPortsWrapper(const FakeSysfs &sysfs, const QString &devDir)
{
    // A /dev of its own keeps the few nodes a program opens and the
    // pseudo-terminals the links lead to.
    static const QString script = QStringLiteral(R"(set -e
new=$(mktemp -d)
mount -t tmpfs corvane-test-dev "$new"
mkdir "$new/pts"
mount --bind /dev/pts "$new/pts"
for node in null zero full random urandom tty ptmx; do
  [ -e "/dev/$node" ] || continue
  touch "$new/$node"
  mount --bind "/dev/$node" "$new/$node"
done
for port in "$1"/*; do
  [ -L "$port" ] || continue
  ln -s "$port" "$new/${port##*/}"
done
mount --bind "$2/sys" /sys
mount --move "$new" /dev
rmdir "$new"
shift 2
exec "$@"
)");
    return {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
            QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
            devDir, sysfs.root()};
}

// Whether this machine lets a process have mount namespaces of its own
// (root, and no container rule against it).
inline bool canMakeSystemPorts()
{
    static const bool can = [] {
        if (::geteuid() != 0)
            return false;
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                 QStringLiteral("private"), QStringLiteral("true")});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return can;
}

} // namespace corvane::test
