/*
 * Names the program's state folder, makes missing folders, opens files for the user alone and
 * writes whole buffers. makeOwnFolder() and openOwnFile() put the reason for a failure in why,
 * while writeAllTo() only returns false. openOwnFile() checks the file it has opened before it
 * touches its mode or content.
 */
#include "common/OwnFiles.h"

#include "common/AppTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString stateFolder()
{
    // As the XDG base directories have it: a relative path there is
    // ignored, as if it were not set.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u"/.local/state"_s;
    return QDir::cleanPath(base + u"/MirevaCorvane"_s);
}

bool makeOwnFolder(const QString &path, QString &why)
{
    // An absolute, clean path lets the recursion over parents end: at the latest at "/", which is
    // its own parent.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray name = QFile::encodeName(clean);
    struct stat st{};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        why = u"%1: %2"_s.arg(clean, errnoText(ENOTDIR));
        return false;
    }
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !makeOwnFolder(parent, why))
        return false;
    // EEXIST counts as success, since another process may have made the folder after the stat
    // above.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        why = u"%1: %2"_s.arg(clean, errnoText(errno));
        return false;
    }
    return true;
}

int openOwnFile(const QString &path, int flags, QString &why)
{
    const QByteArray name = QFile::encodeName(path);
    // Emptied only once it is known to be ours; a FIFO must not hold the
    // program until someone reads it.
    const bool truncate = (flags & O_TRUNC) != 0;
    // Anything but O_RDWR becomes O_WRONLY, as ftruncate below needs a writable descriptor.
    const int access = (flags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
    const int fd = ::open(name.constData(),
                          (flags & ~(O_TRUNC | O_ACCMODE)) | access | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          0600);
    if (fd < 0) {
        why = errno == ELOOP ? CommonTexts::tr("%1 is a symbolic link; not writing through it").arg(path)
                             : errnoText(errno);
        return -1;
    }
    struct stat st{};
    // Asked of the descriptor, not the path, so the answer holds for the very file opened even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = !S_ISREG(st.st_mode) ? CommonTexts::tr("%1 is not a regular file").arg(path)
                                   : CommonTexts::tr("%1 belongs to another user").arg(path);
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK served the open only; the caller gets a descriptor with blocking writes.
    if (status >= 0)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // The mode given to open applies to new files only: an existing 0644 file has 044 left under
    // the mask and is narrowed to 0600.
    if ((st.st_mode & 077) != 0)
        (void)::fchmod(fd, 0600);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        why = errnoText(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAllTo(int fd, const char *data, qint64 size)
{
    // A write may take only part: of 10 bytes with 4 taken, the next round offers the other 6.
    // After a failure, what was already written stays in the file.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace corvane
