// load-db, load-fw, update-db, update-fw: an image into the detector, from a
// file or from the server.

#include "cli/CliText.h"
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "content/RegularFile.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// Written, but not confirmed by the detector: what it said afterwards, if
// anything, beside the box.
int notConfirmed(Context &ctx, int identificationsBefore)
{
    // The link is read here only for whether the user cancelled and for the name of the port; what
    // the detector holds comes from ctx.shown further down.
    const DeviceLink &link = ctx.session().link();
    // Set before any return, so a cancelled wait is recorded as an unconfirmed write too.
    ctx.written = Context::Written::NotConfirmed;
    if (link.cancelled())
        return failWith(ctx, error::notConfirmed, Cli::tr("written, but the detector did not confirm it"));
    QString text;
    // An unchanged count means no identification has come since the caller took its own: with 1
    // before and 1 now, ctx.shown can hold no more than was read before the write, so the text
    // must not quote it.
    if (ctx.identifications == identificationsBefore) {
        text = Cli::tr("the detector on %1 did not answer after the transfer; the write is not confirmed")
                   .arg(link.comPortName());
    } else {
        // These are the detector's own words, so each passes through printable. They go into one
        // arg call, which fills all the places in a single pass; with chained calls, a "%2" inside
        // a model name would be taken for a place to fill.
        const IdentityDisplay &d = ctx.shown;
        text = Cli::tr("after the transfer the detector (%1, serial number %2) reports firmware %3, "
                       "database %4; the write is not confirmed")
                   .arg(printable(d.model), printable(d.serialNumber), printable(d.firmwareVersion),
                        printable(d.databaseVersion));
    }
    warn(text);
    return failWith(ctx, error::notConfirmed, text);
}

// Why a write failed: the port, or the transfer.
int notWritten(Context &ctx)
{
    const DeviceLink &link = ctx.session().link();
    explainOpenFailure(link);
    // The open error counts only when nobody cancelled. In the remaining cases, a cancelled link
    // included, the failure is reported as a failed write.
    if (!link.cancelled() && !link.openError().isEmpty())
        return failWith(ctx, error::portUnavailable, Cli::tr("cannot open %1: %2").arg(link.comPortName(), link.openError()));
    return failWith(ctx, error::writeFailed);
}

// A file named on the command line, checked before the detector is touched,
// in the words the window uses for it.
bool readableFile(Context &ctx, const QString &path)
{
    // The bytes read are dropped; only whether the file can be read matters here, and why says
    // what stood in the way.
    QByteArray first;
    QString why;
    if (readRegularFile(path, 1, first, why) == FileRead::Read)
        return true;
    warn(why);
    // The exit code failWith returns is not used: the caller returns Failed itself on false.
    failWith(ctx, error::file, why);
    return false;
}

// Shared by load-db and load-fw, which differ only in the kind passed. The file is checked first,
// then the detector is connected, then the transfer runs, and its outcome picks the exit code and
// the text.
int loadFile(Context &ctx, const ContentFileKind &kind)
{
    const QString what = QLatin1String(kind.name);
    // No size check is needed before at(1), because both rows in commandTable ask for exactly one
    // FILE and the parser refuses any other count.
    const QString path = ctx.args.at(1);
    // The || stops at the first failure, so an unreadable file never leads to a connection. Each
    // check has its own reporting, so nothing is added here.
    if (!readableFile(ctx, path) || !connectDetector(ctx))
        return Failed;
    ctx.frontend.setPhase(phaseName(what));
    // Taken after connecting and before the transfer; taken earlier, the identification made while
    // connecting would pass for an answer given after the write.
    const int identificationsBefore = ctx.identifications;
    const auto outcome = ctx.session().loadFile(kind, path);
    if (outcome == SendOutcome::NotConfirmed)
        return notConfirmed(ctx, identificationsBefore);
    // Still possible after the check above, since the file can vanish or change while the detector
    // is being connected.
    if (outcome == SendOutcome::Unreadable)
        return failWith(ctx, error::file);
    if (outcome != SendOutcome::Sent)
        return notWritten(ctx);
    ctx.written = Context::Written::Confirmed;
    reportWhatTheDetectorHolds(ctx, identificationsBefore);
    if (ctx.json) {
        printJson(ctx, jsonLine({{u"written"_s, what},
                                 {u"file"_s, path},
                                 {u"confirmed"_s, true},
                                 {u"detector"_s, holdsJson(ctx.shown)}}));
    }
    return Success;
}

// Runs one server update. The kind decides what is fetched and gives the JSON key; name is only
// the label in front of the line printed for a person.
int update(Context &ctx, const ServerUpdateKind &kind, const QString &name)
{
    const QString what = QLatin1String(kind.name);
    if (!connectDetector(ctx))
        return Failed;
    ctx.frontend.setPhase(phaseName(what));
    // A detector already current gets one result line, not a box and a status besides.
    ctx.frontend.passOver({kind.currentBoxText, kind.currentStatus});
    const int identificationsBefore = ctx.identifications;
    // The step carries the rule for older versions in, and its shownVersion is read afterwards for
    // the summary and the JSON.
    UpdateStep step;
    step.older = olderVersionRule(ctx);
    const std::optional<UpdateOutcome> outcome = ctx.session().updateFromServer(kind, step);
    if (!outcome)
        return Failed;
    int code = Success;
    // Some outcomes leave the switch and still get a result line or JSON object, with code as the
    // exit status; a cancelled or failed update returns from inside it and prints no result.
    switch (*outcome) {
    // Passing over a version counts as success, so a script that runs this regularly sees exit
    // status 0 when there was nothing to write.
    case UpdateOutcome::Current:
    case UpdateOutcome::Older:
    case UpdateOutcome::Incomparable:
        break;
    case UpdateOutcome::Updated:
        ctx.written = Context::Written::Confirmed;
        reportWhatTheDetectorHolds(ctx, identificationsBefore);
        break;
    case UpdateOutcome::NotConfirmed:
        code = notConfirmed(ctx, identificationsBefore);
        break;
    case UpdateOutcome::DetectorChanged:
        code = failWith(ctx, error::detectorChanged, updateStepSummary(*outcome, step));
        break;
    case UpdateOutcome::Cancelled:
        return failWith(ctx, error::interrupted);
    default:
        // The server is considered first. Only if that leaves no error code is the fault looked
        // for in the port or the transfer; the code notWritten returns is dropped, as Failed is
        // returned either way.
        explainServerFailure(ctx);
        if (ctx.errorCode.isEmpty())
            notWritten(ctx);
        return Failed;
    }
    if (ctx.json) {
        QJsonObject result{{what, updateStepJson(*outcome, step)}};
        // The key is present for every outcome printed here, with null unless the update was
        // confirmed, so a reader need not test for it.
        result.insert(u"detector"_s, *outcome == UpdateOutcome::Updated ? QJsonValue(holdsJson(ctx.shown))
                                                                          : QJsonValue(QJsonValue::Null));
        printJson(ctx, jsonLine(result));
    } else {
        // Gives, for example, "База данных: актуальна".
        print(stdout, u"%1: %2\n"_s.arg(name, updateStepSummary(*outcome, step)));
    }
    // Comes after the result and with --json as well, since it is a warning and not part of the
    // result.
    if (*outcome == UpdateOutcome::Older || *outcome == UpdateOutcome::Incomparable)
        explainOlderSkipped(*outcome == UpdateOutcome::Incomparable);
    return code;
}

} // namespace

// The outcome names are fixed words for scripts and are not translated, unlike the summary. An
// outcome without a case of its own becomes "failed", so a new one has to be added here by hand.
QJsonObject updateStepJson(UpdateOutcome outcome, const UpdateStep &step)
{
    QString name;
    switch (outcome) {
    case UpdateOutcome::Updated:
        name = u"updated"_s;
        break;
    case UpdateOutcome::Current:
        name = u"current"_s;
        break;
    case UpdateOutcome::Older:
        name = u"older-skipped"_s;
        break;
    case UpdateOutcome::Incomparable:
        name = u"incomparable-skipped"_s;
        break;
    case UpdateOutcome::NotConfirmed:
        name = u"not-confirmed"_s;
        break;
    case UpdateOutcome::DetectorChanged:
        name = u"detector-changed"_s;
        break;
    case UpdateOutcome::Cancelled:
        name = u"cancelled"_s;
        break;
    default:
        name = u"failed"_s;
        break;
    }
    // Only the two outcomes in which an image was written carry a version; the others give null.
    return {{u"outcome"_s, name},
            {u"version"_s, outcome == UpdateOutcome::Updated || outcome == UpdateOutcome::NotConfirmed
                               ? textOrNull(step.shownVersion)
                               : QJsonValue(QJsonValue::Null)}};
}

OlderVersion olderVersionRule(const Context &ctx)
{
    return ctx.allowOlder ? OlderVersion::Write : OlderVersion::Skip;
}

// The Russian endings are feminine to agree with both labels in use, "База данных" and "Прошивка";
// a label of another gender would need other texts. Cancelled falls to the default here, while
// updateStepJson names it separately.
QString updateStepSummary(UpdateOutcome outcome, const UpdateStep &step)
{
    switch (outcome) {
    case UpdateOutcome::Updated:
        return Cli::tr("обновлена до %1").arg(printable(step.shownVersion));
    case UpdateOutcome::Current:
        return Cli::tr("актуальна");
    case UpdateOutcome::Older:
        return Cli::tr("пропущена: на сервере более старая версия");
    case UpdateOutcome::Incomparable:
        return incomparableSkipped();
    case UpdateOutcome::DetectorChanged:
        return Cli::tr("не обновлена: устройство заменено другим или не отвечает");
    case UpdateOutcome::NotConfirmed:
        return Cli::tr("записана, но прибор не подтвердил её");
    default:
        return Cli::tr("не обновлена");
    }
}

QString incomparableSkipped()
{
    return Cli::tr("пропущена: версию в радаре не удаётся сравнить с версией на сервере");
}

void explainOlderSkipped(bool incomparable)
{
    if (incomparable) {
        warn(Cli::tr("the detector's own version cannot be read, so the server's can be called "
                     "neither newer nor older; --allow-older writes it all the same"));
        return;
    }
    warn(Cli::tr("the server holds an older version than the detector; --allow-older writes it all the same"));
}

int commandLoadDatabase(Context &ctx)
{
    return loadFile(ctx, databaseFileKind());
}

int commandLoadFirmware(Context &ctx)
{
    return loadFile(ctx, firmwareFileKind());
}

int commandUpdateDatabase(Context &ctx)
{
    return update(ctx, databaseUpdateKind(), Cli::tr("База данных"));
}

int commandUpdateFirmware(Context &ctx)
{
    return update(ctx, firmwareUpdateKind(), Cli::tr("Прошивка"));
}

} // namespace corvane::cli
