#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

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
    // Asked only where the session's bus (namedSessionBus) answers:
    // without one the secret store's client would start a bus of its own
    // (dbus-launch) and leave it running, and wait for a store there.
    bool useKeychain = true;
    // The key file; empty means MirevaCorvane/seal.key in the user's data folder.
    QString keyFilePath;
    // The lock under which a new key goes into the secret store; empty means
    // the key file's name with ".lock" added.
    QString lockFilePath;
    // The secret store may ask the user to unlock it; past this the store
    // counts as failed rather than holding the window.
    int keychainTimeoutMs = 60000;
    // Whether a person started this and may be asked (an unlock, a new
    // keyring). A background run (check --notify, started by the plug) is
    // not: the store is asked with no prompt, and a store that would need
    // one (locked, no default collection, or a wallet that may ask) is not
    // available now; no key is made anywhere then, so that no second key
    // can strand the account.
    bool interactive = true;
};

// The key: held in the secret store when one runs, else in the key file.
class SealKeys
{
public:
    static constexpr int kKeyBytes = 32;

    explicit SealKeys(SealKeyOptions options = {});

    // The key for sealing a new password: the secret store's (created there
    // on first use, under a lock that other runs of this user's take too,
    // and read back: two first runs at once end with one key), or the key
    // file's where no secret store runs or works.
    bool keyForWriting(SealKeyPlace &place, QByteArray &key, QString &error);
    // The key a stored password was sealed with.
    bool keyForReading(SealKeyPlace place, QByteArray &key, QString &error);

    QString keyFilePath() const;
    QString lockFilePath() const;
    // The wait the secret store's answers are waited for with; without one,
    // a wait of its own that only handles the pending events.
    void setWaiting(Waiting *waiting) { m_waiting = waiting; }
    // Told when the secret store keeps the wait going (an unlock prompt,
    // say): true as that begins, false once it ends, for a status line.
    void setWaitNotice(std::function<void(bool waiting)> notice) { m_waitNotice = std::move(notice); }

    // Whether the session bus the session names answers (see
    // namedSessionBus); no bus is ever started for it.
    static bool sessionBusAnswers();

    // Whether the last key asked for was not to be had without a prompt
    // (only where the run is not interactive).
    bool notAvailableNow() const { return m_notAvailableNow; }

private:
    enum class KeyringResult { Found, Missing, NoStore, Failed, NotNow };
    KeyringResult readKeyring(QByteArray &key, QString &error);
    KeyringResult readKeyringWithoutPrompt(QByteArray &key, QString &error);
    bool writeKeyring(const QByteArray &key, QString &error);
    KeyringResult makeKeyringKey(QByteArray &key, QString &error);
    bool readKeyFile(QByteArray &key, QString &error, bool &missing);
    bool createKeyFile(QByteArray &key, QString &error, bool &exists);

    bool keyringReachable();

    SealKeyOptions m_options;
    Waiting *m_waiting = nullptr;
    std::function<void(bool)> m_waitNotice;
    int m_busAnswers = -1; // unknown until the store is first needed
    bool m_notAvailableNow = false;
};

// Seals and unseals with a 32-byte key (XSalsa20-Poly1305, a fresh nonce each
// time): nonce and sealed bytes together.
QByteArray sealWithKey(const QByteArray &plain, const QByteArray &key);
bool unsealWithKey(const QByteArray &sealed, const QByteArray &key, QByteArray &plain);

// Zeroes a secret's bytes (libsodium's sodium_memzero, which the compiler
// may not leave out) and empties it. Bytes it shares with another copy are
// that copy's to wipe: the last holder's wipe zeroes them.
void wipeSecret(QByteArray &bytes);
void wipeSecret(QString &text);

// Wipes a secret (a key, a password, a text that holds one) when it goes
// out of scope.
class SecretWipe
{
public:
    explicit SecretWipe(QByteArray &bytes)
        : m_bytes(&bytes)
    {
    }
    explicit SecretWipe(QString &text)
        : m_text(&text)
    {
    }
    ~SecretWipe()
    {
        if (m_bytes)
            wipeSecret(*m_bytes);
        if (m_text)
            wipeSecret(*m_text);
    }
    SecretWipe(const SecretWipe &) = delete;
    SecretWipe &operator=(const SecretWipe &) = delete;

private:
    QByteArray *m_bytes = nullptr;
    QString *m_text = nullptr;
};

} // namespace corvane
