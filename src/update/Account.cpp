#include "update/Account.h"

#include <QScopeGuard>

#include "common/AppTexts.h"
#include "common/Frontend.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/SealKey.h"
#include "update/UpdateProtocol.h"

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Whether a text holds a control character (a zero byte among them): the
// stored form could not keep it as the running operation uses it.
bool holdsControl(const QByteArray &text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32)
            return true;
    return false;
}

// The new pair of an answer to v=5 or v=6, trimmed as it is stored. A pair
// that is empty, an error text or holds a control character is not an
// account: stored, it would be sent forever (or replace a working one), or
// differ from the pair this operation used.
bool takeNewPair(Exchange &exchange, const QString &answer, QByteArray &login, QByteArray &password)
{
    QList<QByteArray> items = SplitAnswer(answer);
    const auto wipeItems = qScopeGuard([&items] {
        for (QByteArray &item : items)
            wipeSecret(item);
    });
    QByteArray newLogin;
    QByteArray newPassword;
    const SecretWipe wipeLogin(newLogin);
    const SecretWipe wipePassword(newPassword);
    if (!exchange.answerItem(items, 0, newLogin) || !exchange.answerItem(items, 1, newPassword))
        return false;
    QByteArray trimmedLogin = trimControl(newLogin);
    QByteArray trimmedPassword = trimControl(newPassword);
    const SecretWipe wipeTrimmedLogin(trimmedLogin);
    const SecretWipe wipeTrimmedPassword(trimmedPassword);
    if (trimmedLogin.isEmpty() || trimmedPassword.isEmpty() || containsErrorWord(newLogin)
        || containsErrorWord(newPassword) || holdsControl(trimmedLogin) || holdsControl(trimmedPassword)) {
        showServerDataError(exchange);
        return false;
    }
    // Copies of their own: what is left here is wiped.
    login = QByteArray(newLogin.constData(), newLogin.size());
    password = QByteArray(newPassword.constData(), newPassword.size());
    return true;
}

// Posts a request whose answer is a new pair (the account request or the
// reset) on a fresh connection and stores the pair; the outputs change only
// once it is stored.
bool postForNewPair(Exchange &exchange, AccountStore &store, const QString &updateUrl, const QByteArray &line,
                    QByteArray &login, QByteArray &password)
{
    QString answer;
    const SecretWipe wipeAnswer(answer);
    const bool posted = exchange.PostRequest(updateUrl, line, answer);
    exchange.dropConnection();
    QByteArray newLogin;
    QByteArray newPassword;
    const SecretWipe wipeLogin(newLogin);
    const SecretWipe wipePassword(newPassword);
    if (!posted || !takeNewPair(exchange, answer, newLogin, newPassword))
        return false;
    QString error;
    if (!store.WriteCredentials(newLogin, newPassword, error)) {
        exchange.frontend().errorReport(error);
        return false;
    }
    wipeSecret(login);
    wipeSecret(password);
    login = QByteArray(newLogin.constData(), newLogin.size());
    password = QByteArray(newPassword.constData(), newPassword.size());
    return true;
}

} // namespace

QString serverDataErrorBoxText()
{
    return UpdateTexts::tr("Ошибка при получении данных с сервера.");
}

QString serverDataErrorStatusText()
{
    return UpdateTexts::tr("Ошибка при получении данных с сервера");
}

void showServerDataError(Exchange &exchange)
{
    exchange.frontend().messageBox(serverDataErrorBoxText(), UpdateTexts::tr("Внимание"), Frontend::Icon::Error);
    exchange.frontend().setStatus(serverDataErrorStatusText());
}

bool EnsureCredentials(Exchange &exchange, AccountStore &store, const QString &updateUrl, QByteArray &login,
                       QByteArray &password)
{
    Frontend &frontend = exchange.frontend();
    QString error;
    switch (store.ReadCredentials(login, password, error)) {
    case AccountStore::ReadResult::Read:
        return true;
    case AccountStore::ReadResult::NotUnsealed:
        // No password to send: the error says why and that the reset gives
        // a new pair.
        wipeSecret(login);
        frontend.errorReport(error);
        return false;
    case AccountStore::ReadResult::Failed:
        frontend.errorReport(error);
        return false;
    case AccountStore::ReadResult::NoAccount:
        break;
    }
    // The server issues a pair once; one that cannot be stored is lost.
    if (!store.checkWritable(error)) {
        frontend.errorReport(error);
        return false;
    }
    // The running operation goes on with the items as received.
    return postForNewPair(exchange, store, updateUrl, accountRequestLine(), login, password);
}

bool ResetLogin(Exchange &exchange, AccountStore &store, const QString &updateUrl)
{
    Frontend &frontend = exchange.frontend();
    if (!frontend.askYesNo(
            UpdateTexts::tr("Вы уверены, что хотите получить новые логин и пароль?"), UpdateTexts::tr("Внимание")))
        return false;
    exchange.dropConnection();
    if (!exchange.ProbeServer(updateUrl))
        return false;

    // Whatever can be read is sent, whatever the read says: the reset is the
    // way out of a pair that cannot be read (its key gone, say: the login
    // goes with an empty password), so nothing about the stored pair may
    // stop it.
    QByteArray login;
    QByteArray password;
    const SecretWipe wipeLogin(login);
    const SecretWipe wipePassword(password);
    QString error;
    static_cast<void>(store.ReadCredentials(login, password, error));
    if (!store.checkWritable(error)) {
        frontend.errorReport(error);
        exchange.dropConnection();
        return false;
    }
    QByteArray newLogin;
    QByteArray newPassword;
    const SecretWipe wipeNewLogin(newLogin);
    const SecretWipe wipeNewPassword(newPassword);
    QByteArray line = accountResetLine(login, password);
    const SecretWipe wipeLine(line);
    if (!postForNewPair(exchange, store, updateUrl, line, newLogin, newPassword))
        return false;
    frontend.setStatus(UpdateTexts::tr("Логин и пароль изменены"));
    exchange.dropConnection();
    return true;
}

} // namespace corvane
