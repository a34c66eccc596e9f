#include "history/HistoryLog.h"

#include "common/AppTexts.h"
#include "common/OwnFiles.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr HistoryEntry::Outcome kOutcomes[] = {HistoryEntry::Outcome::Confirmed, HistoryEntry::Outcome::NotConfirmed,
                                               HistoryEntry::Outcome::Failed, HistoryEntry::Outcome::Cancelled};

// How long an append waits for another program's append to end.
constexpr int kLockWaitMs = 2000;

bool lockFor(int fd, int waitMs)
{
    for (int waited = 0;; waited += 5) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= waitMs)
            return false;
        QThread::msleep(5);
    }
}

// Reads `size` bytes at `offset`; fewer at the end of the file.
QByteArray readBytesAt(int fd, qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// The whole lines of the newest `keep` bytes of `text`.
QByteArray newestLines(const QByteArray &text, qint64 keep)
{
    if (text.size() <= keep)
        return text;
    const qsizetype from = text.size() - keep;
    // The line cut by `from` goes whole; so does one that ended just before it.
    const qsizetype newline = text.indexOf('\n', from - 1);
    return newline < 0 ? QByteArray() : text.mid(newline + 1);
}

} // namespace

QString HistoryEntry::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Confirmed:
        return u"confirmed"_s;
    case Outcome::NotConfirmed:
        return u"not-confirmed"_s;
    case Outcome::Failed:
        return u"failed"_s;
    case Outcome::Cancelled:
        return u"cancelled"_s;
    }
    return {};
}

QJsonObject HistoryEntry::toJson() const
{
    QJsonObject o;
    o[u"time"_s] = time.toUTC().toString(Qt::ISODateWithMs);
    o[u"modelCode"_s] = modelCode;
    o[u"model"_s] = model;
    o[u"serialNumber"_s] = serialNumber;
    o[u"kind"_s] = kind;
    if (kind == u"sound"_s) {
        o[u"sound"_s] = soundName;
        o[u"slot"_s] = soundSlot;
    }
    o[u"source"_s] = source;
    if (!serverVersion.isEmpty())
        o[u"serverVersion"_s] = serverVersion;
    o[u"size"_s] = size;
    o[u"sha256"_s] = sha256;
    o[u"before"_s] = QJsonObject{{u"database"_s, databaseBefore}, {u"firmware"_s, firmwareBefore}};
    if (afterKnown)
        o[u"after"_s] = QJsonObject{{u"database"_s, databaseAfter}, {u"firmware"_s, firmwareAfter}};
    else
        o[u"after"_s] = QJsonValue::Null;
    o[u"outcome"_s] = outcomeName(outcome);
    o[u"status"_s] = status;
    if (!message.isEmpty())
        o[u"message"_s] = message;
    o[u"program"_s] = program;
    return o;
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonObject &o)
{
    HistoryEntry e;
    e.time = QDateTime::fromString(o.value(u"time"_s).toString(), Qt::ISODateWithMs);
    e.kind = o.value(u"kind"_s).toString();
    const QString outcome = o.value(u"outcome"_s).toString();
    bool known = false;
    for (const Outcome candidate : kOutcomes) {
        if (outcomeName(candidate) == outcome) {
            e.outcome = candidate;
            known = true;
        }
    }
    if (!e.time.isValid() || e.kind.isEmpty() || !known)
        return std::nullopt;
    e.time = e.time.toUTC();
    e.modelCode = o.value(u"modelCode"_s).toInt();
    e.model = o.value(u"model"_s).toString();
    e.serialNumber = o.value(u"serialNumber"_s).toString();
    e.soundName = o.value(u"sound"_s).toString();
    e.soundSlot = o.value(u"slot"_s).toInt();
    e.source = o.value(u"source"_s).toString();
    e.serverVersion = o.value(u"serverVersion"_s).toString();
    // A size no file can have is not an entry of ours.
    const double size = o.value(u"size"_s).toDouble();
    if (!(size >= 0 && size <= 9.0e15))
        return std::nullopt;
    e.size = qint64(size);
    e.sha256 = o.value(u"sha256"_s).toString();
    const QJsonObject before = o.value(u"before"_s).toObject();
    e.databaseBefore = before.value(u"database"_s).toString();
    e.firmwareBefore = before.value(u"firmware"_s).toString();
    const QJsonValue after = o.value(u"after"_s);
    e.afterKnown = after.isObject();
    e.databaseAfter = after.toObject().value(u"database"_s).toString();
    e.firmwareAfter = after.toObject().value(u"firmware"_s).toString();
    e.status = o.value(u"status"_s).toString();
    e.message = o.value(u"message"_s).toString();
    e.program = o.value(u"program"_s).toString();
    return e;
}

HistoryLog::HistoryLog(QString path)
    : m_path(std::move(path))
{
}

QString HistoryLog::defaultPath()
{
    return stateFolder() + u"/history.jsonl"_s;
}

bool HistoryLog::append(const HistoryEntry &entry, QString &why) const
{
    if (!makeOwnFolder(QFileInfo(m_path).path(), why))
        return false;
    QByteArray line = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
    const QByteArray name = QFile::encodeName(m_path);
    // Another program may trim the file while this one waits for the lock:
    // the name then leads to a new file, and the append goes there.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = openOwnFile(m_path, O_RDWR | O_APPEND, why);
        if (fd < 0) {
            why = u"%1: %2"_s.arg(m_path, why);
            return false;
        }
        const bool locked = lockFor(fd, kLockWaitMs);
        struct stat opened{};
        struct stat named{};
        if (::fstat(fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0 || opened.st_ino != named.st_ino
            || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        // A line cut short by a crash stays a line of its own.
        QByteArray text = line;
        if (opened.st_size > 0 && readBytesAt(fd, opened.st_size - 1, 1) != "\n")
            text.prepend('\n');
        bool ok = writeAllTo(fd, text.constData(), text.size());
        int error = errno;
        if (ok && ::fdatasync(fd) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            why = u"%1: %2"_s.arg(m_path, errnoText(error));
            ::close(fd);
            return false;
        }
        // Only the one holding the lock trims: two trims at once would each
        // keep what the other dropped. The entry is kept either way; a trim
        // that cannot be made (a folder that takes no new file) is tried
        // again at the next append.
        const qint64 size = opened.st_size + text.size();
        if (locked && size > kLimitBytes) {
            QString trimError;
            if (!trim(fd, size, trimError))
                qWarning("%s", qPrintable(HistoryTexts::tr("history: %1").arg(trimError)));
        }
        ::close(fd);
        return true;
    }
    why = HistoryTexts::tr("%1: replaced again and again while being written").arg(m_path);
    return false;
}

bool HistoryLog::trim(int fd, qint64 size, QString &why) const
{
    const qint64 from = qMax<qint64>(0, size - kKeptBytes - 1);
    QByteArray kept = newestLines(readBytesAt(fd, from, size - from), kKeptBytes);
    // Lines that cannot be read go with the trim.
    QByteArray clean;
    clean.reserve(kept.size());
    for (const QByteArray &line : kept.split('\n')) {
        if (!line.isEmpty() && QJsonDocument::fromJson(line).isObject())
            clean += line + '\n';
    }
    QString error;
    if (writeWholeFile(m_path, clean, 0600, WholeFileExisting::Replace, error) != WholeFileOutcome::Written) {
        why = u"%1: %2"_s.arg(m_path, error);
        return false;
    }
    return true;
}

HistoryLog::Reading HistoryLog::read() const
{
    Reading reading;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            reading.error
                = u"%1: %2"_s.arg(m_path, errno == ELOOP ? HistoryTexts::tr("a symbolic link") : errnoText(errno));
        return reading;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reading.error = HistoryTexts::tr("%1: not a regular file").arg(m_path);
        ::close(fd);
        return reading;
    }
    // From the byte before the newest kLimitBytes: whether the first of
    // them begins a line.
    const qint64 from = qMax<qint64>(0, st.st_size - kLimitBytes - 1);
    QByteArray text = readBytesAt(fd, from, st.st_size - from);
    ::close(fd);
    if (from > 0)
        text = newestLines(text, kLimitBytes);
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        const std::optional<HistoryEntry> entry =
            document.isObject() ? HistoryEntry::fromJson(document.object()) : std::nullopt;
        if (entry)
            reading.entries.append(*entry);
        else
            ++reading.unreadable;
    }
    return reading;
}

} // namespace corvane
