/*
 * Runs one login reset over a curl transport of its own and turns the outcome into an exit code.
 */
#include "cli/AccountCommands.h"

#include "common/Settings.h"
#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/CurlHttpTransport.h"

namespace corvane {

int runResetLogin(Frontend &frontend, const QString &serverBase)
{
    // The exchange takes ownership of the transport, so nothing is freed here.
    Exchange exchange(frontend, std::make_unique<CurlHttpTransport>());
    AccountStore store;
    return ResetLogin(exchange, store, updateUrlFor(serverBase)) ? 0 : 1;
}

} // namespace corvane
