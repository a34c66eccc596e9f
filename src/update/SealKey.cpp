#include "update/SealKey.h"

#include "common/AppTexts.h"
#include "common/Waiting.h"
#include "common/WholeFile.h"
#include "desktop/SessionBus.h"
#include "update/KeyLock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// How long the secret store may take before the status line says it is
// being waited for.
constexpr int kQuietWaitMs = 300;

// What a keychain job brought back. It outlives the wait when the job does.
struct JobAnswer
{
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
    ~JobAnswer() { wipeSecret(data); }
};

// Zeroes bytes whose every holder is done with them (a finished job's copy
// of a key): the storage they share is zeroed for all of them.
void zeroShared(const QByteArray &bytes)
{
    // Bytes of our own allocation only: raw data (a literal) has no capacity.
    if (!bytes.isEmpty() && bytes.capacity() > 0)
        sodium_memzero(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
}

// Runs a keychain job (made with new) through the one wait, so the window
// keeps repainting while the store answers or asks the user to unlock it.
// The job is never destroyed under the secret store's feet: one that
// outlives its wait (time-out, cancelled, the program leaving) finishes on
// its own, writes into its answer (kept alive by its own share) and
// deletes itself.
std::shared_ptr<JobAnswer> runJob(QKeychain::Job *job, Waiting *waiting, int timeoutMs,
                                  const std::function<void(bool)> &notice)
{
    auto answer = std::make_shared<JobAnswer>();
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job *finished) {
        answer->error = finished->error();
        answer->errorString = finished->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished)) {
            // A copy of our own; the job's is zeroed before it goes.
            const QByteArray found = read->binaryData();
            answer->data = QByteArray(found.constData(), found.size());
            zeroShared(found);
        }
        answer->done = true;
    });
    job->start();
    Waiting own;
    Waiting &wait = waiting ? *waiting : own;
    const auto done = [&answer] { return answer->done; };
    // A store that answers at once is not worth a word; one that keeps the
    // wait going (an unlock prompt) is named in the status line.
    const int quietMs = timeoutMs < 0 ? kQuietWaitMs : qMin(timeoutMs, kQuietWaitMs);
    if (wait.until(done, quietMs) == Waiting::Outcome::TimedOut && (timeoutMs < 0 || timeoutMs > quietMs)) {
        if (notice)
            notice(true);
        wait.until(done, timeoutMs < 0 ? -1 : timeoutMs - quietMs);
        if (notice)
            notice(false);
    }
    return answer;
}

bool noSecretStore(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}

// The Secret Service, asked directly where no prompt may come: QtKeychain's
// client (libsecret) unlocks a locked collection and makes a missing one,
// both with a prompt. Each call waits this long at most, so that a check in
// the background is over in well under two seconds.
constexpr int kNoPromptCallMs = 400;
const QString kSecrets = u"org.freedesktop.secrets"_s;
const QString kSecretsPath = u"/org/freedesktop/secrets"_s;
const QString kSecretService = u"org.freedesktop.Secret.Service"_s;

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method,
                         const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, path, interface, method);
    call.setArguments(arguments);
    return call;
}

QVariant secretsProperty(QDBusConnection &bus, const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage answer =
        bus.call(secretsCall(path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {interface, name}), QDBus::Block,
                 kNoPromptCallMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    return answer.arguments().constFirst().value<QDBusVariant>().variant();
}

// Whether the desktop keeps QtKeychain's secrets in KWallet (a KDE session
// with its wallet there), as QtKeychain itself decides: a wallet may ask
// whether the program may read it, so it is not asked without a person.
bool kwalletDesktop(QDBusConnection &bus)
{
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"KDE"_s, Qt::CaseInsensitive))
        return false;
    QDBusConnectionInterface *names = bus.interface();
    return names
        && (names->isServiceRegistered(u"org.kde.kwalletd5"_s).value()
            || names->activatableServiceNames().value().contains(u"org.kde.kwalletd5"_s));
}

} // namespace

QByteArray sealWithKey(const QByteArray &plain, const QByteArray &key)
{
    if (!sodiumReady() || key.size() != crypto_secretbox_KEYBYTES)
        return {};
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    return out;
}

bool unsealWithKey(const QByteArray &sealed, const QByteArray &key, QByteArray &plain)
{
    if (!sodiumReady() || key.size() != crypto_secretbox_KEYBYTES
        || sealed.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return false;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const qsizetype cipherLength = sealed.size() - crypto_secretbox_NONCEBYTES;
    QByteArray out(cipherLength - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherLength), nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData()))
        != 0) {
        wipeSecret(out);
        return false;
    }
    plain = std::move(out);
    return true;
}

void wipeSecret(QByteArray &bytes)
{
    // Shared bytes would be copied by data(): the other holder wipes them.
    if (!bytes.isEmpty() && bytes.isDetached())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipeSecret(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

SealKeys::SealKeys(SealKeyOptions options)
    : m_options(std::move(options))
{
}

QString SealKeys::keyFilePath() const
{
    if (!m_options.keyFilePath.isEmpty())
        return m_options.keyFilePath;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/MirevaCorvane/seal.key"_s;
}

QString SealKeys::lockFilePath() const
{
    return m_options.lockFilePath.isEmpty() ? keyFilePath() + u".lock"_s : m_options.lockFilePath;
}

bool SealKeys::sessionBusAnswers()
{
    // Only the bus the session names: the secret store's client would
    // otherwise start one of its own.
    return namedSessionBus().isConnected();
}

bool SealKeys::keyringReachable()
{
    if (!m_options.useKeychain)
        return false;
    if (m_busAnswers < 0)
        m_busAnswers = sessionBusAnswers() ? 1 : 0;
    return m_busAnswers == 1;
}

SealKeys::KeyringResult SealKeys::readKeyringWithoutPrompt(QByteArray &key, QString &error)
{
    const QString notNow = UpdateTexts::tr("Хранилище паролей сейчас недоступно без запроса пароля.");
    QDBusConnection bus = namedSessionBus();
    if (kwalletDesktop(bus)) {
        error = notNow;
        return KeyringResult::NotNow;
    }
    // The store's own service, started by the bus where it is activatable;
    // none at all is a desktop without a store (the key file's case).
    QDBusConnectionInterface *names = bus.interface();
    if (!names
        || (!names->isServiceRegistered(kSecrets).value()
            && !names->activatableServiceNames().value().contains(kSecrets)))
        return KeyringResult::NoStore;
    const QDBusMessage alias = bus.call(secretsCall(kSecretsPath, kSecretService, u"ReadAlias"_s, {u"default"_s}),
                                        QDBus::Block, kNoPromptCallMs);
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty()) {
        error = UpdateTexts::tr("Хранилище паролей не ответило.");
        return KeyringResult::NotNow;
    }
    const QString collection = alias.arguments().constFirst().value<QDBusObjectPath>().path();
    // No default collection: making one asks for its password. A locked
    // one: unlocking it asks for the password too.
    const QString collectionInterface = u"org.freedesktop.Secret.Collection"_s;
    const QVariant locked = collection.isEmpty() || collection == u"/"_s
        ? QVariant()
        : secretsProperty(bus, collection, collectionInterface, u"Locked"_s);
    if (!locked.isValid() || locked.toBool()) {
        error = notNow;
        return KeyringResult::NotNow;
    }
    // QtKeychain's own attributes for the entry.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QMap<QString, QString> attributes{{u"user"_s, m_options.keychainKey},
                                            {u"server"_s, m_options.keychainService}};
    const QDBusMessage search = bus.call(
        secretsCall(collection, collectionInterface, u"SearchItems"_s, {QVariant::fromValue(attributes)}),
        QDBus::Block, kNoPromptCallMs);
    if (search.type() != QDBusMessage::ReplyMessage || search.arguments().isEmpty()) {
        error = notNow;
        return KeyringResult::NotNow;
    }
    const QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(search.arguments().constFirst());
    if (items.isEmpty())
        return KeyringResult::Missing;
    const QString item = items.constFirst().path();
    const QString itemInterface = u"org.freedesktop.Secret.Item"_s;
    if (secretsProperty(bus, item, itemInterface, u"Locked"_s).toBool()) {
        error = notNow;
        return KeyringResult::NotNow;
    }
    // The secret, in the clear over the session bus (the "plain" algorithm,
    // as libsecret asks for it there).
    const QDBusMessage opened =
        bus.call(secretsCall(kSecretsPath, kSecretService, u"OpenSession"_s,
                             {u"plain"_s, QVariant::fromValue(QDBusVariant(QString()))}),
                 QDBus::Block, kNoPromptCallMs);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) {
        error = notNow;
        return KeyringResult::NotNow;
    }
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    const QDBusMessage got = bus.call(
        secretsCall(item, itemInterface, u"GetSecret"_s, {QVariant::fromValue(session)}), QDBus::Block,
        kNoPromptCallMs);
    bus.call(secretsCall(session.path(), u"org.freedesktop.Secret.Session"_s, u"Close"_s), QDBus::NoBlock);
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().isEmpty()) {
        error = notNow;
        return KeyringResult::NotNow;
    }
    // (session, parameters, value, content type)
    QDBusObjectPath secretSession;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    const QDBusArgument secret = got.arguments().constFirst().value<QDBusArgument>();
    secret.beginStructure();
    secret >> secretSession >> parameters >> value >> contentType;
    secret.endStructure();
    const SecretWipe wipeValue(value);
    // QtKeychain keeps binary data as base64 text ("type" base64).
    const QMap<QString, QString> stored =
        qdbus_cast<QMap<QString, QString>>(secretsProperty(bus, item, itemInterface, u"Attributes"_s));
    QByteArray bytes = stored.value(u"type"_s) == u"base64"_s ? QByteArray::fromBase64(value) : value;
    if (bytes.size() != kKeyBytes) {
        wipeSecret(bytes);
        error = UpdateTexts::tr("Ключ в хранилище паролей повреждён.");
        return KeyringResult::Failed;
    }
    key = std::move(bytes);
    return KeyringResult::Found;
}

SealKeys::KeyringResult SealKeys::readKeyring(QByteArray &key, QString &error)
{
    // Without a session bus there is no store to ask: the key file at once.
    if (!keyringReachable())
        return KeyringResult::NoStore;
    if (!m_options.interactive) {
        const KeyringResult result = readKeyringWithoutPrompt(key, error);
        m_notAvailableNow = result == KeyringResult::NotNow;
        return result;
    }
    auto *job = new QKeychain::ReadPasswordJob(m_options.keychainService);
    job->setKey(m_options.keychainKey);
    job->setInsecureFallback(false);
    const auto answer = runJob(job, m_waiting, m_options.keychainTimeoutMs, m_waitNotice);
    if (!answer->done) {
        error = UpdateTexts::tr("Хранилище паролей не ответило.");
        return KeyringResult::Failed;
    }
    if (answer->error == QKeychain::NoError) {
        if (answer->data.size() != kKeyBytes) {
            error = UpdateTexts::tr("Ключ в хранилище паролей повреждён.");
            return KeyringResult::Failed;
        }
        key = std::move(answer->data);
        return KeyringResult::Found;
    }
    if (answer->error == QKeychain::EntryNotFound)
        return KeyringResult::Missing;
    if (noSecretStore(answer->error))
        return KeyringResult::NoStore;
    error = UpdateTexts::tr("Хранилище паролей: %1").arg(answer->errorString);
    return KeyringResult::Failed;
}

bool SealKeys::writeKeyring(const QByteArray &key, QString &error)
{
    auto *job = new QKeychain::WritePasswordJob(m_options.keychainService);
    job->setKey(m_options.keychainKey);
    job->setInsecureFallback(false);
    // A copy of the job's own, zeroed once the job is done with it.
    const QByteArray forStore(key.constData(), key.size());
    job->setBinaryData(forStore);
    const auto answer = runJob(job, m_waiting, m_options.keychainTimeoutMs, m_waitNotice);
    if (!answer->done) {
        error = UpdateTexts::tr("Хранилище паролей не ответило.");
        return false;
    }
    zeroShared(forStore);
    if (answer->error != QKeychain::NoError) {
        error = UpdateTexts::tr("Хранилище паролей: %1").arg(answer->errorString);
        return false;
    }
    return true;
}

bool SealKeys::readKeyFile(QByteArray &key, QString &error, bool &missing)
{
    missing = false;
    const QByteArray path = QFile::encodeName(keyFilePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = UpdateTexts::tr("Не удалось открыть ключ %1: %2")
                    .arg(keyFilePath(), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st{};
    QByteArray data(kKeyBytes + 1, Qt::Uninitialized);
    const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, data.data(), size_t(data.size())) : -1;
    ::close(fd);
    if (got != kKeyBytes) {
        wipeSecret(data);
        error = UpdateTexts::tr("Ключ %1 повреждён.").arg(keyFilePath());
        return false;
    }
    if ((st.st_mode & 077) != 0 || st.st_uid != ::getuid()) {
        wipeSecret(data);
        error = UpdateTexts::tr("Ключ %1 доступен не только вам; он не используется.").arg(keyFilePath());
        return false;
    }
    key = data.left(kKeyBytes);
    wipeSecret(data);
    return true;
}

bool SealKeys::createKeyFile(QByteArray &key, QString &error, bool &exists)
{
    exists = false;
    const QString path = keyFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = UpdateTexts::tr("Не удалось создать папку %1.").arg(folder);
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    key = QByteArray(kKeyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    // Written whole, readable by the user alone. Never replace a key another
    // run made meanwhile: the passwords it sealed would be lost.
    QString why;
    switch (writeWholeFile(path, key, 0600, WholeFileExisting::Keep, why)) {
    case WholeFileOutcome::Written:
        return true;
    case WholeFileOutcome::Kept:
        exists = true;
        error = UpdateTexts::tr("Ключ %1 уже создан другим запуском.").arg(path);
        return false;
    case WholeFileOutcome::Failed:
        break;
    }
    error = UpdateTexts::tr("Не удалось записать ключ %1: %2").arg(path, why);
    return false;
}

bool SealKeys::keyForWriting(SealKeyPlace &place, QByteArray &key, QString &error)
{
    if (!sodiumReady()) {
        error = UpdateTexts::tr("Библиотека шифрования не запустилась.");
        return false;
    }
    // The secret store when one runs and works; otherwise the key file. A
    // store that exists but fails (no login keyring on a headless session, a
    // refused unlock) must not leave the user without an account: the file
    // is the form meant for that, and the stored tag says which key sealed it.
    QString keyringError;
    m_notAvailableNow = false;
    switch (readKeyring(key, keyringError)) {
    case KeyringResult::Found:
        place = SealKeyPlace::Keyring;
        return true;
    case KeyringResult::Missing:
        switch (makeKeyringKey(key, keyringError)) {
        case KeyringResult::Found:
            place = SealKeyPlace::Keyring;
            return true;
        case KeyringResult::NotNow:
            error = keyringError;
            return false;
        default:
            break;
        }
        break;
    case KeyringResult::NotNow:
        // It may hold the key already: one made here now would be a second.
        error = keyringError;
        return false;
    case KeyringResult::Failed:
    case KeyringResult::NoStore:
        break;
    }
    place = SealKeyPlace::File;
    bool missing = false;
    if (readKeyFile(key, error, missing))
        return true;
    if (!missing)
        return false;
    bool exists = false;
    if (createKeyFile(key, error, exists))
        return true;
    // Another run may have made it just now.
    return exists && readKeyFile(key, error, missing);
}

SealKeys::KeyringResult SealKeys::makeKeyringKey(QByteArray &key, QString &error)
{
    // Read, missing, write, read back: under the lock, so that two first
    // runs at once do not each put a key of their own there, the second
    // replacing the one the first has sealed with.
    Waiting own;
    KeyLock lock;
    if (!lock.take(lockFilePath(), m_waiting ? *m_waiting : own, m_options.keychainTimeoutMs, error))
        return KeyringResult::Failed;
    const KeyringResult now = readKeyring(key, error);
    if (now != KeyringResult::Missing)
        return now; // made by the run that held the lock before us, or failing
    QByteArray made(kKeyBytes, Qt::Uninitialized);
    randombytes_buf(made.data(), size_t(made.size()));
    const bool written = writeKeyring(made, error);
    wipeSecret(made);
    if (!written)
        return KeyringResult::Failed;
    // What the store holds now is the key, whoever wrote it.
    const KeyringResult stored = readKeyring(key, error);
    if (stored == KeyringResult::Missing)
        error = UpdateTexts::tr("Хранилище паролей не сохранило ключ.");
    return stored;
}

bool SealKeys::keyForReading(SealKeyPlace place, QByteArray &key, QString &error)
{
    if (place == SealKeyPlace::File) {
        bool missing = false;
        return readKeyFile(key, error, missing);
    }
    m_notAvailableNow = false;
    switch (readKeyring(key, error)) {
    case KeyringResult::Found:
        return true;
    case KeyringResult::NotNow:
        return false;
    case KeyringResult::Missing:
        error = UpdateTexts::tr("В хранилище паролей нет ключа сохранённого пароля.");
        return false;
    case KeyringResult::NoStore:
        error = UpdateTexts::tr("Хранилище паролей, где лежит ключ сохранённого пароля, недоступно.");
        return false;
    case KeyringResult::Failed:
        return false;
    }
    return false;
}

} // namespace corvane
