/*
 * Keeps two small JSON notes in the state folder, one for the last identity and one for the last
 * trace, each save replacing the note before it. Saving goes from the struct to a JSON object and
 * then through saveObject; loading comes back through loadObject, which gives nothing for a file
 * that is absent, too large or not a JSON object. The key names in a save and its load must stay
 * the same: a missing key raises no error but reads as an empty string or 0.
 */
#include "history/LastSeen.h"

#include "common/OwnFiles.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Far more than either file holds: a file grown past it is not ours.
constexpr qint64 kMaximumSize = 64 * 1024;

// An empty folder stands for the user's state folder; saveObject makes the same choice when it
// creates the folder, so the two must agree.
QString fileIn(const QString &folder, const QString &name)
{
    return (folder.isEmpty() ? stateFolder() : folder) + u'/' + name;
}

bool saveObject(const QString &folder, const QString &name, const QJsonObject &object, QString &why)
{
    const QString path = fileIn(folder, name);
    if (!makeOwnFolder(folder.isEmpty() ? stateFolder() : folder, why))
        return false;
    // Whole, but not waited onto the disk: a note lost to a power cut costs
    // a report one line, and a sync would cost every traced run and every
    // new detector milliseconds.
    static const WholeFileCalls unsynced{[](int) { return 0; }, WholeFileCalls::system().rename,
                                         WholeFileCalls::system().link};
    // Mode 0600 keeps the note to its user. Any outcome other than Written counts as failure.
    return writeWholeFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n', 0600,
                          WholeFileExisting::Replace, why, unsynced)
        == WholeFileOutcome::Written;
}

std::optional<QJsonObject> loadObject(const QString &folder, const QString &name)
{
    // O_NOFOLLOW makes the open fail if the name itself is a symbolic link, and O_NONBLOCK keeps a
    // FIFO under that name from holding the caller until a writer comes.
    const int fd = ::open(QFile::encodeName(fileIn(folder, name)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // With AutoCloseHandle the descriptor belongs to `file`, which closes it on every later
    // return; if this open fails, it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // A file of exactly 65536 bytes passes and one of 65537 is refused. A sequential source has no
    // size to test, so the cap on the read below bounds it instead.
    if (!file.isSequential() && file.size() > kMaximumSize)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaximumSize));
    // Covers both broken JSON, which parses to a null document, and valid JSON whose top level is
    // an array.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

bool saveLastIdentity(const LastIdentity &identity, QString &why, const QString &folder)
{
    const IdentityDisplay &d = identity.display;
    // The time is stored in UTC with milliseconds, the format loadLastIdentity parses.
    return saveObject(folder, u"last-identity.json"_s,
                      QJsonObject{{u"time"_s, identity.time.toUTC().toString(Qt::ISODateWithMs)},
                                  {u"port"_s, identity.port},
                                  {u"modelCode"_s, identity.modelCode},
                                  {u"model"_s, d.model},
                                  {u"serialNumber"_s, d.serialNumber},
                                  {u"databaseVersion"_s, d.databaseVersion},
                                  {u"firmwareVersion"_s, d.firmwareVersion},
                                  {u"plateVersion"_s, d.plateVersion},
                                  {u"programVersion"_s, d.programVersion},
                                  {u"program"_s, identity.program}},
                      why);
}

std::optional<LastIdentity> loadLastIdentity(const QString &folder)
{
    const std::optional<QJsonObject> o = loadObject(folder, u"last-identity.json"_s);
    if (!o)
        return std::nullopt;
    LastIdentity identity;
    identity.time = QDateTime::fromString(o->value(u"time"_s).toString(), Qt::ISODateWithMs).toUTC();
    identity.port = o->value(u"port"_s).toString();
    identity.modelCode = o->value(u"modelCode"_s).toInt();
    identity.display.model = o->value(u"model"_s).toString();
    identity.display.serialNumber = o->value(u"serialNumber"_s).toString();
    identity.display.databaseVersion = o->value(u"databaseVersion"_s).toString();
    identity.display.firmwareVersion = o->value(u"firmwareVersion"_s).toString();
    identity.display.plateVersion = o->value(u"plateVersion"_s).toString();
    identity.display.programVersion = o->value(u"programVersion"_s).toString();
    identity.program = o->value(u"program"_s).toString();
    // The time is the one value that must be good: a missing or malformed one parses as invalid
    // and rejects the whole note, while other fields may come back empty.
    if (!identity.time.isValid())
        return std::nullopt;
    return identity;
}

bool saveLastTrace(const LastTrace &trace, QString &why, const QString &folder)
{
    return saveObject(folder, u"last-trace.json"_s,
                      QJsonObject{{u"started"_s, trace.started.toUTC().toString(Qt::ISODateWithMs)},
                                  {u"path"_s, trace.path},
                                  {u"program"_s, trace.program}},
                      why);
}

std::optional<LastTrace> loadLastTrace(const QString &folder)
{
    const std::optional<QJsonObject> o = loadObject(folder, u"last-trace.json"_s);
    if (!o)
        return std::nullopt;
    LastTrace trace;
    trace.started = QDateTime::fromString(o->value(u"started"_s).toString(), Qt::ISODateWithMs).toUTC();
    trace.path = o->value(u"path"_s).toString();
    trace.program = o->value(u"program"_s).toString();
    // Here the path is the required value, since without it there is no trace to look for;
    // `started` is not checked.
    if (trace.path.isEmpty())
        return std::nullopt;
    return trace;
}

} // namespace corvane
