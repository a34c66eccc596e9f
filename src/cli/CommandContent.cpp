// load-db, load-fw, update-db, update-fw: an image into the detector, from a
// file or from the server.

#include "cli/Command.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

namespace corvane::cli {

namespace {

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
