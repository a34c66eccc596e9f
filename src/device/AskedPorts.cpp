/*
 * Decides whether a port may be asked now, from one record per path that counts only while the
 * path still leads to the same plug. noAnswer and anotherDevice write the record, standing turns
 * it into a verdict, and answered drops it and remembers that one plug separately. The plug is
 * read again from the file system whenever a record is written or used, so a replugged port needs
 * no unplug event.
 */
#include "device/AskedPorts.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 msOf(const timespec &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

} // namespace

AskedPorts::AskedPorts(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

QByteArray AskedPorts::plugOf(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat link{};
    struct stat node{};
    if (encoded.isEmpty() || ::lstat(encoded.constData(), &link) != 0 || ::stat(encoded.constData(), &node) != 0)
        return {};
    QByteArray plug;
    // Link and node both count, since either can be remade while the other stays; for a plain node
    // the two are equal. The separators keep neighbouring numbers from running together.
    for (const struct stat *st : {&link, &node}) {
        plug += QByteArray::number(quint64(st->st_dev)) + ':' + QByteArray::number(quint64(st->st_ino)) + ':'
              + QByteArray::number(qint64(st->st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st->st_ctim.tv_nsec))
              + '/';
    }
    return plug + QByteArray::number(quint64(node.st_rdev));
}

// A link changed 900 ms ago that leads to a node changed 400 ms ago gives 400.
qint64 AskedPorts::plugAgeMs(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat link{};
    struct stat node{};
    timespec now{};
    if (encoded.isEmpty() || ::lstat(encoded.constData(), &link) != 0 || ::stat(encoded.constData(), &node) != 0
        || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    // The wall clock only dates the plug; the schedule runs on the steady one.
    return std::max<qint64>(0, msOf(now) - std::max(msOf(link.st_ctim), msOf(node.st_ctim)));
}

bool AskedPorts::isAnsweredPlug(const QString &path, const QByteArray &key) const
{
    return path == m_answeredPath && key == m_answeredPlug;
}

// Callers pass a non-empty key, so a record just inserted, whose key is empty, gets filled in
// here. With now() at 50000 and a plug 300 ms old, appearedAt becomes 49700.
AskedPorts::Plug &AskedPorts::plugAt(const QString &path, const QByteArray &key)
{
    Plug &plug = m_plugs[path];
    if (plug.key != key)
        plug = Plug{key, now() - plugAgeMs(path), -1, 0, false};
    return plug;
}

AskedPorts::Standing AskedPorts::standing(const QString &path, bool patient) const
{
    // No record is stored under an empty key, so a path that cannot be read now mismatches and
    // gets the default Standing, which is Ask.
    const auto found = m_plugs.constFind(path);
    if (found == m_plugs.cend() || found->key != plugOf(path))
        return {};
    if (found->anotherDevice)
        return {Verdict::AnotherDevice, 0};
    const qint64 patientWait = found->lastAskedAt + kPatientAskMs - now();
    if (found->nextAskAt < 0) {
        if (!patient)
            return {Verdict::Silent, 0};
        return patientWait <= 0 ? Standing{} : Standing{Verdict::AskLater, patientWait};
    }
    // Patience can only shorten the wait: a port due in 3000 ms but last asked 400 ms ago is asked
    // in 600 ms.
    qint64 wait = found->nextAskAt - now();
    if (patient)
        wait = qMin(wait, patientWait);
    return wait <= 0 ? Standing{} : Standing{Verdict::AskLater, wait};
}

void AskedPorts::noAnswer(const QString &path, qint64 askedAt)
{
    const QByteArray key = plugOf(path);
    if (key.isEmpty() || isAnsweredPlug(path, key))
        return;
    Plug &plug = plugAt(path, key);
    plug.anotherDevice = false;
    plug.lastAskedAt = askedAt;
    // The next point of the schedule after the age at which it was asked.
    const qint64 age = askedAt - plug.appearedAt;
    // Strictly later, so an age of 1000 moves on to 2000, and a late ask at 2500 skips to 4000.
    // From age 8000 on no point is left and the port turns silent.
    const auto next = std::find_if(kAskAgainAtMs.cbegin(), kAskAgainAtMs.cend(), [age](qint64 at) { return at > age; });
    plug.nextAskAt = next == kAskAgainAtMs.cend() ? -1 : plug.appearedAt + *next;
}

void AskedPorts::anotherDevice(const QString &path)
{
    const QByteArray key = plugOf(path);
    if (key.isEmpty() || isAnsweredPlug(path, key))
        return;
    Plug &plug = plugAt(path, key);
    plug.anotherDevice = true;
    plug.nextAskAt = -1;
}

void AskedPorts::answered(const QString &path)
{
    m_answeredPath = path;
    // Empty if the path cannot be read; then no plug matches it and replaced() stays false.
    m_answeredPlug = plugOf(path);
    m_plugs.remove(path);
}

bool AskedPorts::replaced(const QString &path) const
{
    if (path != m_answeredPath || m_answeredPlug.isEmpty())
        return false;
    const QByteArray key = plugOf(path);
    return !key.isEmpty() && key != m_answeredPlug;
}

void AskedPorts::keepOnly(const QList<PortRecord> &records)
{
    for (auto it = m_plugs.begin(); it != m_plugs.end();) {
        const bool present = std::any_of(records.cbegin(), records.cend(),
                                         [&](const PortRecord &record) { return record.portPath == it.key(); });
        it = present ? std::next(it) : m_plugs.erase(it);
    }
}

std::optional<qint64> AskedPorts::nextAskInMs() const
{
    std::optional<qint64> soonest;
    for (auto it = m_plugs.cbegin(); it != m_plugs.cend(); ++it) {
        // Judged without patience. A record whose plug has changed counts as Ask, which makes the
        // result 0.
        const Standing now = standing(it.key());
        if (now.verdict != Verdict::Ask && now.verdict != Verdict::AskLater)
            continue;
        if (!soonest || now.askAgainInMs < *soonest)
            soonest = now.askAgainInMs;
    }
    return soonest;
}

} // namespace corvane
