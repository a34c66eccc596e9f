/*
 * Keeps written images and the database and firmware versions as files in one folder, and reads
 * the versions back into an identity. Writes share one helper that replaces a file whole but does
 * not create the folder, so prepare() has to come before the first save. With an empty folder
 * name, saving reports success and loading changes nothing.
 */
#include "StateStore.h"

#include "device/DeviceProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <utility>

namespace corvane::sim {

namespace {
const QString kStateFile = QStringLiteral("state.json");
}

StateStore::StateStore(QString dir)
    : m_dir(std::move(dir))
{
}

bool StateStore::prepare(QString *error) const
{
    // mkpath also succeeds when the folder already exists, so repeated calls do no harm. The error
    // text is set only on failure.
    if (!enabled() || QDir().mkpath(m_dir))
        return true;
    *error = QStringLiteral("cannot create state folder %1").arg(m_dir);
    return false;
}

QString StateStore::imageFileName(char kind, std::uint8_t byte1)
{
    switch (static_cast<std::uint8_t>(kind)) {
    case proto::kKindDatabase:
        return QStringLiteral("database.bin");
    case proto::kKindFirmware:
        return QStringLiteral("firmware.bin");
    case proto::kKindSound:
        // Two digits is a minimum width: 7 gives sound-07.bin and 123 gives sound-123.bin.
        return QStringLiteral("sound-%1.bin").arg(byte1, 2, 10, QLatin1Char('0'));
    default:
        // storeImage takes an empty name as nothing to keep and returns true.
        return {};
    }
}

bool StateStore::writeAtomically(const QString &fileName, const QByteArray &content, QString *error) const
{
    // QSaveFile writes a temporary beside the target and renames it over, so a
    // reader never sees half an image.
    QSaveFile file(QDir(m_dir).filePath(fileName));
    // The order matters: commit() runs only after a complete write, and until it succeeds the old
    // file stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

bool StateStore::storeImage(const QString &fileName, const QByteArray &content, QString *error) const
{
    if (!enabled() || fileName.isEmpty())
        return true;
    return writeAtomically(fileName, content, error);
}

bool StateStore::saveVersions(const Identity &identity, QString *error) const
{
    if (!enabled())
        return true;
    // Model, serial and plate are not saved, so after a restart they come from the identity the
    // caller passes to loadVersions.
    QJsonObject state;
    state.insert(QStringLiteral("database"), formatDbVersion(identity.database));
    state.insert(QStringLiteral("firmware"), formatFwVersion(identity.firmware));
    return writeAtomically(kStateFile, QJsonDocument(state).toJson(), error);
}

void StateStore::loadVersions(Identity &identity) const
{
    if (!enabled())
        return;
    QFile file(QDir(m_dir).filePath(kStateFile));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Broken JSON gives an empty object and a missing key an empty string, which both parsers
    // reject. Each version is therefore taken or left on its own.
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    if (const auto db = parseDbVersion(state.value(QStringLiteral("database")).toString()))
        identity.database = *db;
    if (const auto fw = parseFwVersion(state.value(QStringLiteral("firmware")).toString()))
        identity.firmware = *fw;
}

} // namespace corvane::sim
