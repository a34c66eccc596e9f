// The history of writes as the programs read it (corvane-cli history, the
// window's list, the report): whatever the file holds (lines cut short by a
// crash, junk, lines of another program), every entry read back is whole,
// reads the same once written again, and an append after it neither loses
// nor changes what was read.

#include "FuzzSupport.h"

#include "history/HistoryLog.h"
#include "history/HistoryText.h"

#include <QFile>
#include <QJsonDocument>

using namespace corvane;

void corvane::fuzz::prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static quint64 serial = 0;
    const QString path = fuzz::scratchDir() + QStringLiteral("/history-%1.jsonl").arg(++serial);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(fuzz::bytesOf(data, size)) != qint64(size))
            std::abort();
    }
    const HistoryLog log(path);
    const HistoryLog::Reading before = log.read();
    FUZZ_CHECK(before.error.isEmpty());
    for (const HistoryEntry &entry : before.entries) {
        FUZZ_CHECK(entry.time.isValid() && !entry.kind.isEmpty());
        const std::optional<HistoryEntry> again = HistoryEntry::fromJson(entry.toJson());
        FUZZ_CHECK(again && again->toJson() == entry.toJson());
        FUZZ_CHECK(!historyEntryLines(entry).isEmpty());
    }

    HistoryEntry added;
    added.time = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    added.kind = QStringLiteral("firmware");
    added.outcome = HistoryEntry::Outcome::NotConfirmed;
    added.program = QStringLiteral("fuzz");
    QString why;
    FUZZ_CHECK(log.append(added, why));
    const HistoryLog::Reading after = log.read();
    FUZZ_CHECK(!after.entries.isEmpty() && after.entries.last().toJson() == added.toJson());
    // Below the limit nothing is trimmed: what was read is still there, in order.
    if (qint64(size) < HistoryLog::kLimitBytes - 4096) {
        FUZZ_CHECK(after.entries.size() == before.entries.size() + 1);
        for (qsizetype i = 0; i < before.entries.size(); ++i)
            FUZZ_CHECK(after.entries.at(i).toJson() == before.entries.at(i).toJson());
    }
    QFile::remove(path);
    return 0;
}
