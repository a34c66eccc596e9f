// reset-login and feedback: the server alone, or the server reached through
// the detector's identification.

#include "cli/CliText.h"
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "engine/Session.h"
#include "update/Exchange.h"
#include "update/Feedback.h"
#include "update/ServerUpdates.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

int commandResetLogin(Context &ctx)
{
    // The detector is not needed: the terminal knows the server from
    // --server or the settings.
    Session &session = ctx.session();
    if (!session.resetLogin(session.configuredUpdateUrl()).value_or(false)) {
        if (!explainServerFailure(ctx) && ctx.errorCode.isEmpty()) {
            const Exchange::Failure &failure = session.exchange().lastFailure();
            failWith(ctx, failure.any ? error::login : error::declined);
        }
        return Failed;
    }
    if (ctx.json)
        printJson(ctx, jsonLine({{u"loginReset"_s, true}}));
    return Success;
}

int commandFeedback(Context &ctx)
{
    const FeedbackInput input = prepareFeedback(ctx.feedback);
    if (!input.error.isEmpty()) {
        warn(input.error);
        return failWith(ctx, input.fileError ? error::file : error::usage, input.error,
                        input.fileError ? Failed : BadUsage);
    }
    // The window's rule for an answer address: a phone, or an e-mail of six
    // characters or more. An address given but shorter is named as such, not
    // called missing.
    const feedback::EntryCheck check = feedback::checkEntries(input.phone, input.email, input.message);
    if (check == feedback::EntryCheck::ShortEmail) {
        const QString text = Cli::tr("the e-mail address '%1' is too short: the maker's form takes one of at least "
                                     "6 characters; give a longer one, or a phone number with --phone")
                                 .arg(feedback::trimControl(input.email));
        warn(text);
        return failWith(ctx, error::usage, text, BadUsage);
    }
    if (check != feedback::EntryCheck::Accepted) {
        ctx.frontend.messageBox(feedback::entryWarning(check), Cli::tr("Внимание"), Frontend::Icon::Warning);
        return failWith(ctx, error::usage, feedback::entryWarning(check), BadUsage);
    }
    // The server's address comes from the detector's identification, as in
    // the window: without a detector the send ends at the probe.
    connectDetector(ctx);
    // The engine's box and status say the same thing after a send: once is enough.
    ctx.frontend.passOver({feedbackSentStatus()});
    const QByteArray body = feedback::feedbackBody(input.name, input.phone, input.email, input.message);
    if (!ctx.session().sendFeedback(body).value_or(false)) {
        explainServerFailure(ctx);
        return Failed;
    }
    if (ctx.json)
        printJson(ctx, jsonLine({{u"sent"_s, true}}));
    return Success;
}

} // namespace corvane::cli
