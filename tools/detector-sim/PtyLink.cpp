/*
 * Creates a pseudo-terminal pair and publishes the slave's name as a symbolic link, then takes
 * both away again. m_master doubles as the state: it is set only once the link is in place, so a
 * failed plugIn() leaves the object unplugged and a repeated unplug() does nothing. The destructor
 * unplugs too, so the object owns both descriptors for as long as they are open.
 */
#include "PtyLink.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::sim {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

PtyLink::PtyLink(QString link)
    : m_link(std::move(link))
{
}

PtyLink::~PtyLink()
{
    unplug();
}

bool PtyLink::plugIn(QString *error)
{
    if (pluggedIn())
        return true;
    const QByteArray link = QFile::encodeName(m_link);
    struct stat st{};
    // lstat() looks at the link itself, so a leftover link to a vanished terminal can be replaced,
    // while a real file or folder is refused.
    if (::lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(m_link);
        return false;
    }
    int master = -1;
    int slave = -1;
    char name[128];
    // The slave keeps the kernel's terminal settings: the program sets raw mode.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(systemError());
        return false;
    }
    const bool ready = ::ptsname_r(master, name, sizeof name) == 0 && ::fcntl(master, F_SETFD, FD_CLOEXEC) == 0
                       && ::fcntl(slave, F_SETFD, FD_CLOEXEC) == 0
                       && ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
    // Beside the link, then renamed over it: the path never leads nowhere
    // while it is replaced.
    const QByteArray temporary = link + ".tmp-" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    // Testing ready first keeps an unfilled name from being used; errno is turned into text before
    // the clean-up calls can change it.
    if (!ready || ::symlink(name, temporary.constData()) != 0 || ::rename(temporary.constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot publish the pseudo-terminal at %1: %2").arg(m_link, systemError());
        ::unlink(temporary.constData());
        ::close(master);
        ::close(slave);
        return false;
    }
    m_master = master;
    m_slave = slave;
    m_tty = QString::fromLocal8Bit(name);
    return true;
}

void PtyLink::unplug()
{
    if (!pluggedIn())
        return;
    ::close(m_master);
    ::close(m_slave);
    m_master = m_slave = -1;
    // Only our own link: another may have been put there meanwhile.
    const QByteArray link = QFile::encodeName(m_link);
    char target[256];
    // readlink() adds no terminating null, so the length it returns bounds the comparison.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n >= 0 && QByteArray(target, n) == QFile::encodeName(m_tty))
        ::unlink(link.constData());
}

} // namespace corvane::sim
