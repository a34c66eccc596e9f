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

int update(Context &ctx, const ServerUpdateKind &kind)
{
    if (!connectDetector(ctx))
        return Failed;
    const int identificationsBefore = ctx.identifications;
    const auto outcome = ctx.session().updateFromServer(kind);
    if (outcome == UpdateOutcome::Current)
        return Success; // nothing to do is not a failure
    if (outcome == UpdateOutcome::NotConfirmed)
        return notConfirmed(ctx, identificationsBefore);
    return contentWritten(ctx, outcome == UpdateOutcome::Updated, identificationsBefore);
}

} // namespace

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
    return update(ctx, databaseUpdateKind());
}

int commandUpdateFirmware(Context &ctx)
{
    return update(ctx, firmwareUpdateKind());
}

} // namespace corvane::cli
