#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

class AccountStore;
class Exchange;

// The account step of every exchange but the reset, right after a
// successful probe: the stored pair, or a new one from the server ("v=5"),
// stored before it is used. A stored password that cannot be unsealed is
// never sent: the step ends with why and that the reset gives a new pair.
// False after the failure was shown (default error report, or the
// server-data box and status for an unusable pair).
bool EnsureCredentials(Exchange &exchange, AccountStore &store, const QString &updateUrl, QByteArray &login,
                       QByteArray &password);

// "Сбросить логин и пароль" after its busy check: the question, the probe,
// the stored pair posted with v=6, the new pair stored. True when a new pair
// was stored.
bool ResetLogin(Exchange &exchange, AccountStore &store, const QString &updateUrl);

// The texts of a server answer that cannot be used.
QString serverDataErrorBoxText();
QString serverDataErrorStatusText();
// Shows them: the box and the status.
void showServerDataError(Exchange &exchange);

} // namespace corvane
