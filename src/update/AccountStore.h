#pragma once

#include "update/SealKey.h"

#include <QByteArray>
#include <QString>

namespace corvane {

// The stored account: the login "l" and the password "p" in the user's
// settings of organisation "MirevaCorvane", application "User" (an ini file
// in the user's configuration folder). The file's presence is the account's
// presence. The file is readable by the user alone; "l" is the base64 text
// form, "p" is sealed with a per-user key (SealKey.h) and written as
// "@keyring:" or "@file:" followed by the sealed bytes in base64. Those
// prefixes lie outside the base64 alphabet, so an untagged "p" is read as
// the plain base64 form, as older stores hold it.
class AccountStore
{
public:
    struct Options
    {
        // Empty means the user's settings location (honours XDG_CONFIG_HOME).
        QString settingsPath;
        SealKeyOptions keys;
    };

    enum class ReadResult {
        NoAccount, // no stored account; the outputs are untouched
        Read,      // the outputs hold the account (possibly empty texts)
        // The sealed password could not be unsealed (its key is gone, or
        // lives in a secret store that does not answer): the outputs hold
        // the login and an empty password (what is stored is no password
        // and is never sent); error says why and how to get a new pair.
        NotUnsealed,
        Failed,    // error says why; nothing was changed
    };

    AccountStore();
    explicit AccountStore(Options options);

    ReadResult ReadCredentials(QByteArray &login, QByteArray &password, QString &error);
    // Writes both items, trimmed of codes 32 and less at both ends, as a new
    // file that replaces the old one whole (a unique temporary file beside
    // it, synced, renamed into place; a symbolic link there is replaced, its
    // target left alone), readable by the user alone. QSettings reads it.
    bool WriteCredentials(const QByteArray &login, const QByteArray &password, QString &error);
    // Whether a write would succeed now (folder, file, sealing key); asked
    // before the server is asked for a new pair, which it would not give twice.
    bool checkWritable(QString &error);

    QString fileName() const { return m_path; }
    SealKeys &keys() { return m_keys; }

    static QString defaultSettingsPath();

private:
    bool checkFile(QString &error);

    QString m_path;
    SealKeys m_keys;
};

} // namespace corvane
