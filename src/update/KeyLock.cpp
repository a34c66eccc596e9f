#include "update/KeyLock.h"

#include "common/AppTexts.h"
#include "common/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

// One try at the lock, shared with the helper thread that may outlive it.
struct KeyLock::Attempt
{
    std::mutex mutex;
    int fd = -1;      // the lock file; whoever holds the lock last closes it
    int wake = -1;    // the helper's word that flock has returned
    bool done = false;
    bool locked = false;
    bool givenUp = false;

    ~Attempt()
    {
        if (fd >= 0)
            ::close(fd);
        if (wake >= 0)
            ::close(wake);
    }
};

KeyLock::KeyLock() = default;

KeyLock::~KeyLock()
{
    if (!m_attempt)
        return;
    const std::lock_guard<std::mutex> hold(m_attempt->mutex);
    // A helper still blocked in flock closes the file once it returns.
    if (!m_attempt->done)
        m_attempt->givenUp = true;
}

bool KeyLock::take(const QString &path, Waiting &waiting, int timeoutMs, QString &error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = UpdateTexts::tr("Не удалось создать папку %1.").arg(folder);
        return false;
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (attempt->fd < 0) {
        error = UpdateTexts::tr("Не удалось открыть %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_attempt = attempt;
    if (::flock(attempt->fd, LOCK_EX | LOCK_NB) == 0) {
        attempt->done = attempt->locked = true;
        return true;
    }
    if (errno != EWOULDBLOCK) {
        error = UpdateTexts::tr("Не удалось заблокировать %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    // Another run holds it: flock blocks, so a helper thread waits in it
    // and says when it has returned.
    attempt->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (attempt->wake < 0) {
        error = UpdateTexts::tr("Не удалось дождаться %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QSocketNotifier told(attempt->wake, QSocketNotifier::Read);
    QObject::connect(&told, &QSocketNotifier::activated, [&told] { told.setEnabled(false); });
    std::thread([attempt] {
        int result;
        do
            result = ::flock(attempt->fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        {
            const std::lock_guard<std::mutex> hold(attempt->mutex);
            attempt->done = true;
            attempt->locked = result == 0;
            if (attempt->givenUp) {
                // Nobody waits for it any more: the lock goes at once.
                ::close(attempt->fd);
                attempt->fd = -1;
            }
        }
        const quint64 one = 1;
        (void)!::write(attempt->wake, &one, sizeof one);
    }).detach();

    const auto got = [&attempt] {
        const std::lock_guard<std::mutex> hold(attempt->mutex);
        return attempt->done;
    };
    waiting.until(got, timeoutMs);
    const std::lock_guard<std::mutex> hold(attempt->mutex);
    if (attempt->done && attempt->locked)
        return true;
    if (!attempt->done) {
        attempt->givenUp = true;
        error = waiting.abandoned() ? UpdateTexts::tr("Операция отменена.")
                                    : UpdateTexts::tr("Другой запуск программы не отпускает %1.").arg(path);
    } else {
        error = UpdateTexts::tr("Не удалось заблокировать %1.").arg(path);
    }
    return false;
}

} // namespace corvane
