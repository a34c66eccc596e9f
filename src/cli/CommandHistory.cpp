// history and report: what was written into detectors, and what support needs.

#include "cli/CliText.h"
#include "cli/Command.h"
#include "cli/TerminalFrontend.h"
#include "common/OwnFiles.h"
#include "common/WholeFile.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "history/HistoryLog.h"
#include "history/HistoryText.h"
#include "history/SupportReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace corvane::cli {

int commandHistory(Context &ctx)
{
    if (!ctx.serialFilter.isEmpty()
        && !QRegularExpression(u"\\A[0-9a-fA-F]{24}\\z"_s).match(ctx.serialFilter).hasMatch()) {
        const QString text = Cli::tr("--serial wants the detector's 24 hex digits, as `info` shows them");
        warn(text);
        return failWith(ctx, error::usage, text, BadUsage);
    }
    const HistoryLog log;
    const HistoryLog::Reading reading = log.read();
    if (!reading.error.isEmpty()) {
        const QString text = Cli::tr("the history cannot be read: %1").arg(reading.error);
        warn(text);
        return failWith(ctx, error::file, text);
    }
    QList<HistoryEntry> entries;
    // Newest first.
    for (qsizetype i = reading.entries.size() - 1; i >= 0; --i) {
        const HistoryEntry &entry = reading.entries.at(i);
        if (ctx.serialFilter.isEmpty() || historyEntryOf(entry, ctx.serialFilter))
            entries.append(entry);
    }
    if (reading.unreadable > 0)
        warn(Cli::tr("%1 line(s) of %2 could not be read (cut short by a crash, or not ours)")
                 .arg(reading.unreadable)
                 .arg(log.path()));
    if (ctx.json) {
        QJsonArray array;
        for (const HistoryEntry &entry : entries)
            array.append(entry.toJson());
        const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n';
        printJson(ctx, json);
        return Success;
    }
    if (entries.isEmpty()) {
        print(stdout, ctx.serialFilter.isEmpty() ? Cli::tr("Записей нет.\n")
                                                 : Cli::tr("Записей для прибора %1 нет.\n").arg(ctx.serialFilter));
        return Success;
    }
    // Names and paths came from outside (a catalogue, a file chooser): no
    // control character of theirs may steer the terminal.
    for (const HistoryEntry &entry : entries) {
        for (const QString &line : historyEntryLines(entry))
            print(stdout, printable(line) + u'\n');
    }
    return Success;
}

int commandReport(Context &ctx)
{
    ReportFacts facts;
    facts.program = u"corvane-cli"_s;
    facts.serverBase = ctx.server;
    facts.configuredPort = ctx.port;
    // The ports as `ports` sees them: each candidate asked who it is (the
    // "info" request only), until the detector answers.
    DeviceLink &link = ctx.session().link();
    const bool found = link.FindDetector(&facts.ports, false);
    facts.portsHow = u"asked now"_s; // the report's own words, in English for the maker
    if (found) {
        facts.identity = LastIdentity{QDateTime::currentDateTimeUtc(), link.comPortName(), link.identity().ModelCode,
                                      link.shown(), facts.program};
        facts.identityNow = true;
    } else {
        facts.identity = loadLastIdentity();
    }
    // The port goes back before the report is written, as after `ports`.
    link.transport().close();
    const QString report = supportReport(facts);

    if (ctx.args.size() < 2) {
        print(stdout, report);
        return Success;
    }
    const QString file = ctx.args.at(1);
    QString why;
    // Written whole, readable by the user alone; a symbolic link there is
    // replaced, never written through.
    if (writeWholeFile(file, report.toUtf8(), 0600, WholeFileExisting::Replace, why) != WholeFileOutcome::Written) {
        const QString text = Cli::tr("cannot write the report to %1: %2").arg(file, why);
        warn(text);
        return failWith(ctx, error::file, text);
    }
    warn(Cli::tr("report written to %1").arg(file));
    return Success;
}

} // namespace corvane::cli
