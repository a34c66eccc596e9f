/*
 * Reads a regular file from its start through one descriptor, handing each piece to a callback
 * until a byte limit. The whole-content reader runs the same loop with a callback that appends.
 * Reaching the limit and reaching the file's end both return Read.
 */
#include "content/RegularFile.h"

#include "common/AppTexts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

FileRead readRegularFileChunks(const QString &path, qint64 limit, const std::function<void(QByteArrayView)> &consume,
                               QString &error)
{
    const QByteArray name = QFile::encodeName(path);
    // A NUL inside the name would end the C string early, and open() would take a shorter path.
    if (name.isEmpty() || name.contains('\0')) {
        error = ContentTexts::tr("Не удалось открыть файл \"%1\". %2").arg(path, systemError(ENOENT));
        return FileRead::Failed;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = ContentTexts::tr("Не удалось открыть файл \"%1\". %2").arg(path, systemError(errno));
        return FileRead::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = ContentTexts::tr("Не удалось открыть файл \"%1\". Это не обычный файл.").arg(path);
        return FileRead::NotRegular;
    }

    char buffer[64 * 1024];
    qint64 done = 0;
    while (done < limit) {
        // With a limit of 100000, a long file is asked for 65536 bytes, then 34464.
        const size_t want = size_t(qMin<qint64>(qint64(sizeof buffer), limit - done));
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) {
            done += n;
            // The view points into buffer, which the next read overwrites: consume must copy what
            // it keeps.
            consume(QByteArrayView(buffer, qsizetype(n)));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // Saved first, because close() may change errno.
        const int code = errno;
        ::close(fd);
        error = ContentTexts::tr("Ошибка чтения файла \"%1\". %2").arg(path, systemError(code));
        return FileRead::Failed;
    }
    ::close(fd);
    return FileRead::Read;
}

FileRead readRegularFile(const QString &path, qint64 limit, QByteArray &content, QString &error)
{
    content.clear();
    const FileRead read = readRegularFileChunks(
        path, limit, [&content](QByteArrayView piece) { content.append(piece); }, error);
    // Pieces appended before a failed read are dropped, so content is never a partial file on
    // failure.
    if (read != FileRead::Read)
        content.clear();
    return read;
}

} // namespace corvane
