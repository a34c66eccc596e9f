/*
 * Builds the support report as one string, section by section, from the facts the caller passes
 * and from what it reads itself: os-release, the history, the note of the last trace and the trace
 * file. supportReport sets the order, while the helpers word the system, libcurl and identity
 * parts and lastLinesOf fetches a bounded tail. A source that cannot be read usually leaves a line
 * saying so, and the report goes on. The trace section comes last because it returns early when
 * there is no trace to show; a section added after it would be lost in those cases.
 */
#include "history/SupportReport.h"

#include "common/AppTexts.h"
#include "common/OwnFiles.h"
#include "history/HistoryLog.h"
#include "history/HistoryText.h"
#include "trace/TracingHttpTransport.h"
#include "update/CurlLibrary.h"
#include "ProgramVersionConfig.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Caps both the read of os-release and the tail taken by lastLinesOf, so memory use does not grow
// with the file.
constexpr qint64 kTailBytes = 64 * 1024;

// The lines of os-release that name the system.
QStringList operatingSystem()
{
    // The first file that opens is used alone; the one under /usr/lib is the fallback.
    for (const QString &path : {u"/etc/os-release"_s, u"/usr/lib/os-release"_s}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList lines;
        for (const QByteArray &raw : file.read(kTailBytes).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            for (const char *key : {"PRETTY_NAME=", "ID=", "VERSION_ID="}) {
                // The key must start the line, so "ID=" matches neither "VERSION_ID=" nor
                // "ID_LIKE=".
                if (line.startsWith(QLatin1StringView(key)))
                    lines << line;
            }
        }
        return lines;
    }
    return {u"(no os-release)"_s};
}

QString curlVersion()
{
    QString error;
    const CurlLibrary *curl = CurlLibrary::instance(error);
    // The reason for a failed load takes the version's place, so the report's libcurl line shows
    // why there is none.
    if (!curl)
        return error;
    return QString::fromLatin1(curl->version());
}

QString identityLines(const LastIdentity &identity, bool now)
{
    const IdentityDisplay &d = identity.display;
    // An identity from an earlier run also carries its time and program, so that it is not taken
    // for the detector's present state.
    QString text = now ? u"identified now on %1\n"_s.arg(identity.port)
                       : u"last identified %1 on %2 by %3 (not now)\n"_s.arg(
                             identity.time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s), identity.port,
                             identity.program);
    // One line each: a value is never read as a place for the next.
    text
        += u"  "_s + HistoryTexts::tr("Модель: %1 (code %2)").arg(d.model, QString::number(identity.modelCode)) + u'\n';
    text += u"  "_s + HistoryTexts::tr("Серийный номер: %1").arg(d.serialNumber) + u'\n';
    text += u"  "_s + HistoryTexts::tr("Версия платы: %1").arg(d.plateVersion) + u'\n';
    text += u"  "_s + HistoryTexts::tr("Версия прошивки: %1").arg(d.firmwareVersion) + u'\n';
    text += u"  "_s + HistoryTexts::tr("Версия базы данных: %1").arg(d.databaseVersion) + u'\n';
    return text;
}

} // namespace

QStringList lastLinesOf(const QString &path, int count, QString *why)
{
    // O_NONBLOCK lets the open return at once on a FIFO, which the regular-file test then turns
    // away. That test uses fstat on the open descriptor, so it concerns the same file that is
    // read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : u"not a regular file"_s;
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // For a file of 100000 bytes, reading starts at 34464 and takes the last 65536; a file of 64
    // KiB or less is read from 0.
    const qint64 from = qMax<qint64>(0, st.st_size - kTailBytes);
    QByteArray text(st.st_size - from, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, text.data(), size_t(text.size()), off_t(from));
    ::close(fd);
    // The buffer starts uninitialized, so it is cut to the bytes pread delivered; an error (-1)
    // leaves it empty.
    text.truncate(qMax<ssize_t>(got, 0));
    QList<QByteArray> lines = text.split('\n');
    // A final line break leaves an empty piece after it, which is no line: "a\nb\n" splits into
    // "a", "b" and "". An empty file likewise ends up with no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The first piece goes even if the cut fell exactly on a line's start, as the bytes before it
    // were not read.
    if (from > 0 && !lines.isEmpty())
        lines.removeFirst(); // cut by the 64 KiB
    QStringList kept;
    // With 100 lines and a count of 40 this starts at index 60; with fewer lines than the count it
    // starts at 0.
    for (qsizetype i = qMax<qsizetype>(0, lines.size() - count); i < lines.size(); ++i)
        kept << QString::fromUtf8(lines.at(i));
    return kept;
}

QString supportReport(const ReportFacts &facts)
{
    QString r;
    r += u"Corvane updater: report for support\n"_s;
    r += u"made %1 by %2 %3\n\n"_s.arg(QDateTime::currentDateTime().toString(Qt::ISODate), facts.program,
                                       QStringLiteral(CORVANE_VERSION_STRING));

    r += u"== Program and system ==\n"_s;
    r += u"program: %1 %2\n"_s.arg(facts.program, QStringLiteral(CORVANE_VERSION_STRING));
    for (const QString &line : operatingSystem())
        r += u"os-release: %1\n"_s.arg(line);
    r += u"kernel: %1 %2 (%3)\n"_s.arg(QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                                        QSysInfo::currentCpuArchitecture());
    r += u"Qt: %1 (built with %2)\n"_s.arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    r += u"libcurl: %1\n"_s.arg(curlVersion());
    r += u"server: %1\n"_s.arg(withoutUserInfo(facts.serverBase));
    r += u"port: %1\n\n"_s.arg(facts.configuredPort.isEmpty() ? u"searched (USB)"_s
                                                                : u"configured, "_s + facts.configuredPort);

    r += u"== Ports (%1) ==\n"_s.arg(facts.portsHow);
    if (facts.ports.isEmpty())
        r += u"  no USB serial ports\n"_s;
    for (const PortState &port : facts.ports) {
        // The star marks a port where the detector was found; a space keeps the other rows
        // aligned.
        r += u"%1 %2  %3  %4\n"_s.arg(port.state == PortState::State::Detector ? u"*"_s : u" "_s,
                                      port.record.portPath, port.record.hardwareId, portStateText(port));
    }
    r += u"\n== Last identity ==\n"_s;
    r += facts.identity ? identityLines(*facts.identity, facts.identityNow) : u"none kept\n"_s;

    // Uses the same folder as loadLastTrace below, so the history and the trace note come from one
    // place.
    const HistoryLog log(
        (facts.stateFolder.isEmpty() ? stateFolder() : facts.stateFolder) + u"/history.jsonl"_s);
    const HistoryLog::Reading history = log.read();
    r += u"\n== History (%1; the last %2, newest first) ==\n"_s.arg(log.path()).arg(kReportHistoryEntries);
    // The error is tested first: a file that cannot be read must not be reported as a history
    // without writes.
    if (!history.error.isEmpty())
        r += u"  cannot be read: %1\n"_s.arg(history.error);
    else if (history.entries.isEmpty())
        r += u"  no writes recorded\n"_s;
    if (history.unreadable > 0)
        r += u"  (%1 lines could not be read)\n"_s.arg(history.unreadable);
    // Entries come oldest first, so the walk runs back from the end: of 50 entries it takes
    // indexes 49 down to 30. With fewer than 20, the test for i >= 0 ends it.
    for (qsizetype i = history.entries.size() - 1; i >= 0 && i >= history.entries.size() - kReportHistoryEntries; --i)
        r += historyEntryLines(history.entries.at(i)).join(u'\n') + u'\n';

    r += u"\n== Last trace ==\n"_s;
    const std::optional<LastTrace> trace = loadLastTrace(facts.stateFolder);
    if (!trace) {
        r += u"none recorded\n"_s;
        return r;
    }
    r += u"%1, begun %2 by %3\n"_s.arg(trace->path, trace->started.toLocalTime().toString(Qt::ISODate), trace->program);
    // Its first line says which format the rest is in.
    QFile head;
    const int fd = ::open(QFile::encodeName(trace->path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || !head.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        r += u"  cannot be read: %1\n"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Here `head` did not take the descriptor over; once it has, AutoCloseHandle closes it.
        if (fd >= 0)
            ::close(fd);
        return r;
    }
    // The limit of 4096 keeps a file without line breaks from being copied in whole.
    r += QString::fromUtf8(head.readLine(4096)).trimmed() + u"\n...\n"_s;
    // No `why` is passed, so if the tail cannot be read the section ends after the first line.
    for (const QString &line : lastLinesOf(trace->path, kReportTraceLines))
        r += line + u'\n';
    return r;
}

} // namespace corvane
