#include "update/AccountStore.h"

#include "update/Base64.h"
#include "update/UpdateProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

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
        error = u"Значение «%1» в %2 не текст."_s.arg(name, settings.fileName());
        return false;
    }
    value = v.toString();
    return true;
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

AccountStore::AccountStore(Options options)
    : m_path(options.settingsPath.isEmpty() ? defaultSettingsPath() : options.settingsPath)
    , m_keys(std::move(options.keys))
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
        error = u"Файл учётной записи %1 не читается."_s.arg(m_path);
        return ReadResult::Failed;
    }
    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        error = u"Файл учётной записи %1 повреждён."_s.arg(m_path);
        return ReadResult::Failed;
    }
    QString l;
    QString p;
    if (!readText(settings, u"l"_s, l, error) || !readText(settings, u"p"_s, p, error))
        return ReadResult::Failed;

    QByteArray plainPassword;
    const bool keyring = p.startsWith(kKeyringTag);
    if (keyring || p.startsWith(kFileTag)) {
        const QByteArray sealed =
            QByteArray::fromBase64(p.mid(keyring ? kKeyringTag.size() : kFileTag.size()).toLatin1());
        QByteArray key;
        QString why;
        if (!m_keys.keyForReading(keyring ? SealKeyPlace::Keyring : SealKeyPlace::File, key, why)
            || !unsealWithKey(sealed, key, plainPassword)) {
            if (why.isEmpty())
                why = u"ключ не подходит"_s;
            error = u"Не удалось расшифровать сохранённый пароль (%1). Учётная запись: %2"_s.arg(why, m_path);
            return ReadResult::Failed;
        }
    } else {
        plainPassword = DecodeBase64(p.toLatin1());
    }
    login = DecodeBase64(l.toLatin1());
    password = plainPassword;
    return ReadResult::Read;
}

bool AccountStore::checkFile(QString &error)
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        error = u"Не удалось создать папку %1."_s.arg(folder);
        return false;
    }
    if (!QFileInfo(folder).isWritable()) {
        error = u"В папку %1 нельзя записать."_s.arg(folder);
        return false;
    }
    if (info.exists() && (!info.isFile() || !info.isWritable())) {
        error = u"Файл учётной записи %1 не записывается."_s.arg(m_path);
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
    return m_keys.keyForWriting(place, key, error);
}

bool AccountStore::WriteCredentials(const QByteArray &login, const QByteArray &password, QString &error)
{
    if (!checkFile(error))
        return false;
    SealKeyPlace place;
    QByteArray key;
    if (!m_keys.keyForWriting(place, key, error))
        return false;
    const QByteArray sealed = sealWithKey(beforeZero(trimControl(password)), key);
    if (sealed.isEmpty()) {
        error = u"Не удалось зашифровать пароль."_s;
        return false;
    }

    // Created readable by the user alone before the first write: the settings
    // code replaces the file through a temporary that keeps these rights.
    // A file made here for a write that then fails is removed again: its
    // mere presence would count as an (empty) account.
    const bool existed = QFileInfo::exists(m_path);
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = u"Не удалось создать файл учётной записи %1: %2"_s.arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::close(fd);
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(u"l"_s, QString::fromLatin1(EncodeBase64(trimControl(login))));
    settings.setValue(u"p"_s, (place == SealKeyPlace::Keyring ? kKeyringTag : kFileTag)
                                  + QString::fromLatin1(sealed.toBase64()));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (!existed)
            QFile::remove(m_path);
        error = u"Не удалось записать учётную запись в %1."_s.arg(m_path);
        return false;
    }
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace corvane
