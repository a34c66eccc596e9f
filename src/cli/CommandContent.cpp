// load-db, load-fw, update-db, update-fw: an image into the detector, from a
// file or from the server.

#include "cli/Command.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// Written, but not confirmed by the detector: what it said afterwards, if
// anything, beside the box.
int notConfirmed(Context &ctx, int identificationsBefore)
{
    const DeviceLink &link = ctx.session().link();
    if (link.cancelled())
        return Failed;
    if (ctx.identifications == identificationsBefore) {
        print(stderr, u"corvane-cli: the detector on %1 did not answer after the transfer; the write is not "
                      u"confirmed\n"_s.arg(link.comPortName()));
        return Failed;
    }
    const IdentityDisplay &d = ctx.shown;
    print(stderr, u"corvane-cli: after the transfer the detector (%1, serial number %2) reports firmware %3, "
                  u"database %4; the write is not confirmed\n"_s.arg(printable(d.model), printable(d.serialNumber),
                                                                   printable(d.firmwareVersion),
                                                                   printable(d.databaseVersion)));
    return Failed;
}

// The end of a content command: why it failed, or what the detector holds now.
int contentWritten(Context &ctx, bool written, int identificationsBefore)
{
    if (!written) {
        explainOpenFailure(ctx.session().link());
        return Failed;
    }
    reportWhatTheDetectorHolds(ctx, identificationsBefore);
    return Success;
}

int loadFile(Context &ctx, const ContentFileKind &kind)
{
    if (!connectDetector(ctx))
        return Failed;
    const int identificationsBefore = ctx.identifications;
    const auto outcome = ctx.session().loadFile(kind, ctx.args.at(1));
    if (outcome == SendOutcome::NotConfirmed)
        return notConfirmed(ctx, identificationsBefore);
    return contentWritten(ctx, outcome == SendOutcome::Sent, identificationsBefore);
}

int update(Context &ctx, const ServerUpdateKind &kind, const QString &what)
{
    if (!connectDetector(ctx))
        return Failed;
    const int identificationsBefore = ctx.identifications;
    UpdateStep step;
    step.older = olderVersionRule(ctx);
    const std::optional<UpdateOutcome> outcome = ctx.session().updateFromServer(kind, step);
    if (!outcome)
        return Failed;
    const auto summary = [&] { print(stdout, u"%1: %2\n"_s.arg(what, updateStepSummary(*outcome, step))); };
    switch (*outcome) {
    case UpdateOutcome::Current:
        return Success; // nothing to do is not a failure
    case UpdateOutcome::Older:
    case UpdateOutcome::Incomparable:
        summary();
        explainOlderSkipped(*outcome == UpdateOutcome::Incomparable);
        return Success;
    case UpdateOutcome::Updated:
        contentWritten(ctx, true, identificationsBefore);
        summary();
        return Success;
    case UpdateOutcome::NotConfirmed:
        summary();
        return notConfirmed(ctx, identificationsBefore);
    default:
        return contentWritten(ctx, false, identificationsBefore);
    }
}

} // namespace

OlderVersion olderVersionRule(const Context &ctx)
{
    return ctx.allowOlder ? OlderVersion::Write : OlderVersion::Skip;
}

QString updateStepSummary(UpdateOutcome outcome, const UpdateStep &step)
{
    switch (outcome) {
    case UpdateOutcome::Updated:
        return u"обновлена до %1"_s.arg(printable(step.shownVersion));
    case UpdateOutcome::Current:
        return u"актуальна"_s;
    case UpdateOutcome::Older:
        return u"пропущена: на сервере более старая версия"_s;
    case UpdateOutcome::Incomparable:
        return incomparableSkipped();
    case UpdateOutcome::DetectorChanged:
        return u"не обновлена: устройство заменено другим или не отвечает"_s;
    case UpdateOutcome::NotConfirmed:
        return u"записана, но прибор не подтвердил её"_s;
    default:
        return u"не обновлена"_s;
    }
}

QString incomparableSkipped()
{
    return u"пропущена: версию в радаре не удаётся сравнить с версией на сервере"_s;
}

void explainOlderSkipped(bool incomparable)
{
    if (incomparable) {
        print(stderr, u"corvane-cli: the detector's own version cannot be read, so the server's can be called "
                      u"neither newer nor older; --allow-older writes it all the same\n"_s);
        return;
    }
    print(stderr, u"corvane-cli: the server holds an older version than the detector; --allow-older writes it "
                  u"all the same\n"_s);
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
    return update(ctx, databaseUpdateKind(), u"База данных"_s);
}

int commandUpdateFirmware(Context &ctx)
{
    return update(ctx, firmwareUpdateKind(), u"Прошивка"_s);
}

} // namespace corvane::cli
