#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

class Waiting;

// Where the per-user key that seals the stored password lives.
enum class SealKeyPlace {
    Keyring, // the desktop secret store (Secret Service or KWallet)
    File,    // a file readable by the user alone, where no secret store runs
};

struct SealKeyOptions
{
    QString keychainService = QStringLiteral("MirevaCorvane");
    QString keychainKey = QStringLiteral("User/p sealing key");
    bool useKeychain = true;
    // The key file; empty means MirevaCorvane/seal.key in the user's data folder.
    QString keyFilePath;
    // The secret store may ask the user to unlock it; past this the store
    // counts as failed rather than holding the window.
    int keychainTimeoutMs = 60000;
};

// The key: held in the secret store when one runs, else in the key file.
class SealKeys
{
public:
    static constexpr int kKeyBytes = 32;

    explicit SealKeys(SealKeyOptions options = {});

    // The key for sealing a new password: the secret store's (created there
    // on first use), or the key file's where no secret store runs.
    bool keyForWriting(SealKeyPlace &place, QByteArray &key, QString &error);
    // The key a stored password was sealed with.
    bool keyForReading(SealKeyPlace place, QByteArray &key, QString &error);

    QString keyFilePath() const;
    // The wait the secret store's answers are waited for with; without one,
    // a wait of its own that only handles the pending events.
    void setWaiting(Waiting *waiting) { m_waiting = waiting; }

private:
    enum class KeyringResult { Found, Missing, NoStore, Failed };
    KeyringResult readKeyring(QByteArray &key, QString &error);
    bool writeKeyring(const QByteArray &key, QString &error);
    bool readKeyFile(QByteArray &key, QString &error, bool &missing);
    bool createKeyFile(QByteArray &key, QString &error, bool &exists);

    SealKeyOptions m_options;
    Waiting *m_waiting = nullptr;
};

// Seals and unseals with a 32-byte key (XSalsa20-Poly1305, a fresh nonce each
// time): nonce and sealed bytes together.
QByteArray sealWithKey(const QByteArray &plain, const QByteArray &key);
bool unsealWithKey(const QByteArray &sealed, const QByteArray &key, QByteArray &plain);

} // namespace corvane
