#include "update/AccountStore.h"

#include "common/AppTexts.h"
#include "common/WholeFile.h"
#include "update/Base64.h"
#include "update/UpdateProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

const QString kKeyringTag = u"@keyring:"_s;
const QString kFileTag = u"@file:"_s;

bool readText(QSettings &settings, const QString &name, QString &value, QString &error)
{
    const QVariant v = settings.value(name);
    if (!v.isValid()) {
        value.clear();
        return true;
    }
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray) {
        error = UpdateTexts::tr("Значение «%1» в %2 не текст.").arg(name, settings.fileName());
        return false;
    }
    value = v.toString();
    return true;
}

// A value as QSettings writes it in an ini file, for the texts stored here
// (base64 and the tags): a leading "@" doubled, a value holding ";", "," or
// "=" in double quotes. The file is written here rather than by QSettings,
// whose writer (QSaveFile) follows a symbolic link at User.ini and writes
// its target, creates the file with the umask's permissions (readable by
// others until changed) and syncs no folder: see WriteCredentials.
QByteArray iniValue(const QString &value)
{
    QByteArray out = value.toLatin1();
    if (out.startsWith('@'))
        out.prepend('@');
    if (out.contains(';') || out.contains(',') || out.contains('='))
        out = '"' + out + '"';
    return out;
}

QByteArray beforeZero(const QByteArray &text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}

} // namespace

AccountStore::AccountStore()
    : AccountStore(Options())
{
}

namespace {

SealKeyOptions withLockBeside(SealKeyOptions keys, const QString &accountPath)
{
    // Beside the account: the folder every run of this user's writes to.
    if (keys.lockFilePath.isEmpty())
        keys.lockFilePath = QFileInfo(accountPath).absoluteDir().filePath(u"seal-key.lock"_s);
    return keys;
}

} // namespace

AccountStore::AccountStore(Options options)
    : m_path(options.settingsPath.isEmpty() ? defaultSettingsPath() : options.settingsPath)
    , m_keys(withLockBeside(std::move(options.keys), m_path))
{
}

QString AccountStore::defaultSettingsPath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, u"MirevaCorvane"_s, u"User"_s).fileName();
}

AccountStore::ReadResult AccountStore::ReadCredentials(QByteArray &login, QByteArray &password, QString &error)
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return ReadResult::NoAccount;
    if (!info.isFile() || !info.isReadable()) {
        error = UpdateTexts::tr("Файл учётной записи %1 не читается.").arg(m_path);
        return ReadResult::Failed;
    }
    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        error = UpdateTexts::tr("Файл учётной записи %1 повреждён.").arg(m_path);
        return ReadResult::Failed;
    }
    QString l;
    QString p;
    if (!readText(settings, u"l"_s, l, error) || !readText(settings, u"p"_s, p, error))
        return ReadResult::Failed;

    ReadResult result = ReadResult::Read;
    QByteArray plainPassword;
    const bool keyring = p.startsWith(kKeyringTag);
    if (keyring || p.startsWith(kFileTag)) {
        const QByteArray sealed =
            QByteArray::fromBase64(p.mid(keyring ? kKeyringTag.size() : kFileTag.size()).toLatin1());
        QByteArray key;
        const SecretWipe wipeKey(key);
        QString why;
        if (!m_keys.keyForReading(keyring ? SealKeyPlace::Keyring : SealKeyPlace::File, key, why)
            || !unsealWithKey(sealed, key, plainPassword)) {
            // The sealed text is no password: it is never sent. The reset
            // gets a new pair sealed with a key that is there.
            if (why.isEmpty())
                why = UpdateTexts::tr("ключ не подходит");
            error = UpdateTexts::tr("Не удалось расшифровать сохранённый пароль (%1). Учётная запись: %2\n"
                                    "Новые логин и пароль выдаст «Действия → Сбросить логин и пароль».")
                        .arg(why, m_path);
            wipeSecret(plainPassword);
            result = ReadResult::NotUnsealed;
        }
    } else {
        plainPassword = DecodeBase64(p.toLatin1());
    }
    wipeSecret(p);
    login = DecodeBase64(l.toLatin1());
    wipeSecret(password);
    password = std::move(plainPassword);
    return result;
}

bool AccountStore::checkFile(QString &error)
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        error = UpdateTexts::tr("Не удалось создать папку %1.").arg(folder);
        return false;
    }
    if (!QFileInfo(folder).isWritable()) {
        error = UpdateTexts::tr("В папку %1 нельзя записать.").arg(folder);
        return false;
    }
    if (info.exists() && (!info.isFile() || !info.isWritable())) {
        error = UpdateTexts::tr("Файл учётной записи %1 не записывается.").arg(m_path);
        return false;
    }
    return true;
}

bool AccountStore::checkWritable(QString &error)
{
    if (!checkFile(error))
        return false;
    SealKeyPlace place;
    QByteArray key;
    const SecretWipe wipeKey(key);
    return m_keys.keyForWriting(place, key, error);
}

bool AccountStore::WriteCredentials(const QByteArray &login, const QByteArray &password, QString &error)
{
    if (!checkFile(error))
        return false;
    SealKeyPlace place;
    QByteArray key;
    const SecretWipe wipeKey(key);
    if (!m_keys.keyForWriting(place, key, error))
        return false;
    QByteArray plain = beforeZero(trimControl(password));
    const SecretWipe wipePlain(plain);
    const QByteArray sealed = sealWithKey(plain, key);
    if (sealed.isEmpty()) {
        error = UpdateTexts::tr("Не удалось зашифровать пароль.");
        return false;
    }

    const QByteArray text = "[General]\nl=" + iniValue(QString::fromLatin1(EncodeBase64(trimControl(login))))
        + "\np=" + iniValue((place == SealKeyPlace::Keyring ? kKeyringTag : kFileTag) + QString::fromLatin1(sealed.toBase64()))
        + "\n";
    // Whole or not at all, readable by the user alone: the file's mere
    // presence counts as an account, so it never exists half written.
    QString why;
    if (writeWholeFile(m_path, text, 0600, WholeFileExisting::Replace, why) != WholeFileOutcome::Written) {
        error = UpdateTexts::tr("Не удалось записать учётную запись в %1.").arg(m_path);
        return false;
    }
    return true;
}

} // namespace corvane
