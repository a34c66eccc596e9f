#include "common/WholeFile.h"

#include "common/AppTexts.h"
#include "common/OwnFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The new name in the folder lasts a crash only once the folder is synced.
void syncFolder(const QByteArray &folder, const WholeFileCalls &calls)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    calls.sync(fd);
    ::close(fd);
}

} // namespace

const WholeFileCalls &WholeFileCalls::system()
{
    static const WholeFileCalls calls{[](int fd) { return ::fsync(fd); },
                                      [](const char *from, const char *to) { return ::rename(from, to); },
                                      [](const char *from, const char *to) { return ::link(from, to); }};
    return calls;
}

WholeFileOutcome writeWholeFile(const QString &path, const QByteArray &bytes, mode_t mode, WholeFileExisting existing,
                                QString &why, const WholeFileCalls &calls)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // Only a file (or a symbolic link, whose target stays as it is) gives up
    // its name: a device, a FIFO or a socket there is not ours to replace,
    // and renaming over it would take it away (as root: /dev/full, say).
    struct stat there {};
    if (existing == WholeFileExisting::Replace && ::lstat(target.constData(), &there) == 0
        && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
        why = CommonTexts::tr("%1 is not a regular file").arg(info.absoluteFilePath());
        return WholeFileOutcome::Failed;
    }
    // Hidden, and unique to this writer.
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return WholeFileOutcome::Failed;
    }
    // Synced before it takes the name: a crash must not leave the name on a
    // file whose bytes never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && writeAllTo(fd, bytes.constData(), bytes.size()) && calls.sync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    bool kept = false;
    if (ok && existing == WholeFileExisting::Replace) {
        // rename() replaces the name itself: a symbolic link there goes, the
        // file it points to stays as it was.
        ok = calls.rename(temp.constData(), target.constData()) == 0;
        error = errno;
    } else if (ok) {
        ok = calls.link(temp.constData(), target.constData()) == 0;
        error = errno;
        kept = !ok && error == EEXIST;
    }
    if (!ok || existing == WholeFileExisting::Keep)
        ::unlink(temp.constData());
    if (kept)
        return WholeFileOutcome::Kept;
    if (!ok) {
        why = QString::fromLocal8Bit(std::strerror(error));
        return WholeFileOutcome::Failed;
    }
    syncFolder(folder, calls);
    return WholeFileOutcome::Written;
}

} // namespace corvane
