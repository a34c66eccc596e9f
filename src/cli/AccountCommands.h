#pragma once

#include <QString>

namespace corvane {

class Frontend;

// corvane-cli reset-login: asks (or takes --yes), then renews the login and
// password at the server whose base address is given. The detector is not
// needed: the terminal knows the server from --server or the settings.
// Returns the exit code: 0 when a new pair was stored, 1 otherwise.
int runResetLogin(Frontend &frontend, const QString &serverBase);

} // namespace corvane
