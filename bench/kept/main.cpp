// bench-kept: the cost of what is kept of each write.
//
//  - one append to the history (one line, then fdatasync), into a folder on
//    the same file system as the user's state folder by default (--dir DIR
//    for another): on a small history, and on one at its limit (the append
//    that trims it: the newest 768 KiB written whole into a new file);
//  - reading a full history (what `corvane-cli history`, the window's list
//    and the report do);
//  - the SHA-256 of the largest database, which every transfer now makes
//    once (the history records it; a trace checks the frames against it),
//    with the processor's SHA instructions where it has them, and with Qt's
//    portable code for comparison.
//
// Medians, with the 90th percentile and the maximum: an fdatasync waits for
// the disk, and the disk is shared.

#include "common/OwnFiles.h"
#include "common/Sha256.h"
#include "history/HistoryLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/vfs.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

struct Figures
{
    double median = 0, p90 = 0, max = 0;
};

Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 9 / 10)], values.back()};
}

void print(const char *what, const Figures &f, const char *unit = "ms")
{
    std::printf("  %-46s %9.3f %9.3f %9.3f %s\n", what, f.median, f.p90, f.max, unit);
}

HistoryEntry entry(int n)
{
    HistoryEntry e;
    e.time = QDateTime::currentDateTimeUtc();
    e.modelCode = 3;
    e.model = u"Corvane 7X Pro"_s;
    e.serialNumber = u"0123456789abcdef01234567"_s;
    e.kind = u"database"_s;
    e.source = u"http://update.mireva-corvane.example/lib/update_base/index.php"_s;
    e.serverVersion = u"16122026"_s;
    e.size = 3144704 + n;
    e.sha256 = QString(64, u'c');
    e.databaseBefore = u"15.12.2015"_s;
    e.firmwareBefore = u"01.05"_s;
    e.afterKnown = true;
    e.databaseAfter = u"16.12.2026"_s;
    e.firmwareAfter = u"01.05"_s;
    e.outcome = HistoryEntry::Outcome::Confirmed;
    e.status = u"Файл с базой данных успешно загружен"_s;
    e.program = u"bench-kept"_s;
    return e;
}

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"The cost of the history of writes and of the hash of each write."_s);
    parser.addHelpOption();
    const QCommandLineOption dirOption(u"dir"_s, u"Where the history files go (default: beside the user's state folder)."_s,
                                       u"DIR"_s);
    const QCommandLineOption appendsOption(u"appends"_s, u"Appends measured (default 200)."_s, u"N"_s, u"200"_s);
    parser.addOptions({dirOption, appendsOption});
    parser.process(app);
    const int appends = qMax(10, parser.value(appendsOption).toInt());

    QString base = parser.value(dirOption);
    if (base.isEmpty()) {
        base = QFileInfo(stateFolder()).path();
        QString why;
        if (!makeOwnFolder(base, why)) {
            std::fprintf(stderr, "bench-kept: %s\n", qPrintable(why));
            return 1;
        }
    }
    QTemporaryDir dir(base + u"/corvane-bench-kept-XXXXXX"_s);
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench-kept: no folder in %s\n", qPrintable(base));
        return 1;
    }
    struct statfs fs{};
    ::statfs(QFile::encodeName(dir.path()).constData(), &fs);
    std::printf("bench-kept: in %s (file system type 0x%lx)\n\n", qPrintable(dir.path()), static_cast<unsigned long>(fs.f_type));
    std::printf("  %-46s %9s %9s %9s\n", "", "median", "p90", "max");

    // Appends to a small history.
    const HistoryLog small(dir.filePath(u"small/history.jsonl"_s));
    std::vector<double> appendMs;
    for (int n = 0; n < appends; ++n) {
        QElapsedTimer clock;
        clock.start();
        QString why;
        if (!small.append(entry(n), why)) {
            std::fprintf(stderr, "bench-kept: %s\n", qPrintable(why));
            return 1;
        }
        appendMs.push_back(elapsedMs(clock));
    }
    print("append one entry (fdatasync included)", figures(appendMs));

    // The append that finds the history past its limit and trims it.
    const HistoryLog full(dir.filePath(u"full/history.jsonl"_s));
    QDir().mkpath(dir.filePath(u"full"_s));
    const QByteArray line = QJsonDocument(entry(0).toJson()).toJson(QJsonDocument::Compact) + '\n';
    std::vector<double> trimMs, readMs;
    for (int round = 0; round < 20; ++round) {
        QFile file(full.path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        for (qint64 size = 0; size + line.size() <= HistoryLog::kLimitBytes; size += line.size())
            file.write(line);
        file.close();
        QElapsedTimer reading;
        reading.start();
        const HistoryLog::Reading all = full.read();
        readMs.push_back(elapsedMs(reading));
        QElapsedTimer clock;
        clock.start();
        QString why;
        if (all.entries.isEmpty() || !full.append(entry(1), why)) {
            std::fprintf(stderr, "bench-kept: %s\n", qPrintable(why));
            return 1;
        }
        trimMs.push_back(elapsedMs(clock));
    }
    print("append that trims a full history (1 MiB)", figures(trimMs));
    print("read a full history (about 1900 entries)", figures(readMs));

    // The one hash of every transfer.
    QByteArray image(3144704, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 2654435761u) >> 13);
    std::vector<double> ours, qts;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray a = Sha256::hash(image);
        ours.push_back(elapsedMs(clock));
        clock.restart();
        const QByteArray b = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
        qts.push_back(elapsedMs(clock));
        if (a != b) {
            std::fprintf(stderr, "bench-kept: the two hashes differ\n");
            return 1;
        }
    }
    std::printf("\n");
    print(Sha256::accelerated() ? "SHA-256 of 3,144,704 bytes (SHA instructions)" : "SHA-256 of 3,144,704 bytes (portable)",
          figures(ours));
    print("  the same with Qt's QCryptographicHash", figures(qts));
    return 0;
}
