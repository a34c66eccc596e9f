// reset-login and feedback: the server alone, or the server reached through
// the detector's identification.

#include "cli/Command.h"
#include "cli/TerminalFrontend.h"
#include "engine/Session.h"
#include "update/Feedback.h"

using namespace Qt::StringLiterals;

namespace corvane::cli {

int commandResetLogin(Context &ctx)
{
    // The detector is not needed: the terminal knows the server from
    // --server or the settings.
    Session &session = ctx.session();
    return session.resetLogin(session.configuredUpdateUrl()).value_or(false) ? Success : Failed;
}

int commandFeedback(Context &ctx)
{
    const FeedbackInput input = prepareFeedback(ctx.feedback);
    if (!input.error.isEmpty()) {
        print(stderr, u"corvane-cli: %1\n"_s.arg(input.error));
        return BadUsage;
    }
    const feedback::EntryCheck check = feedback::checkEntries(input.phone, input.email, input.message);
    if (check != feedback::EntryCheck::Accepted) {
        ctx.frontend.messageBox(feedback::entryWarning(check), u"Внимание"_s, Frontend::Icon::Warning);
        return BadUsage;
    }
    // The server's address comes from the detector's identification, as in
    // the window: without a detector the send ends at the probe.
    connectDetector(ctx);
    const QByteArray body = feedback::feedbackBody(input.name, input.phone, input.email, input.message);
    return ctx.session().sendFeedback(body).value_or(false) ? Success : Failed;
}

} // namespace corvane::cli
