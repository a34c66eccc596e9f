// The stored account (User.ini): any file there is read by AccountStore as
// the session reads it, with the secret store off and the key in a file; an
// account that reads is written again and must read back the same.

#include "FuzzSupport.h"

#include "update/AccountStore.h"
#include "update/UpdateProtocol.h"

#include <QFile>

#include <sys/stat.h>

using namespace corvane;

namespace {

QString keyFile()
{
    return fuzz::scratchDir() + QStringLiteral("/seal.key");
}

AccountStore storeAt(const QString &path)
{
    AccountStore::Options options;
    options.settingsPath = path;
    options.keys.useKeychain = false;
    options.keys.keyFilePath = keyFile();
    return AccountStore(options);
}

QByteArray beforeZero(const QByteArray &text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}

} // namespace

void corvane::fuzz::prepare()
{
    // A fixed key, so a sealed password in the corpus can be opened.
    QFile key(keyFile());
    if (!key.open(QIODevice::WriteOnly) || key.write(QByteArray(32, 'K')) != 32)
        std::abort();
    key.close();
    ::chmod(QFile::encodeName(keyFile()).constData(), 0600);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A new name every time: the settings code keeps what it parsed per file.
    static quint64 serial = 0;
    ++serial;
    const QString path = fuzz::scratchDir() + QStringLiteral("/User-%1.ini").arg(serial);
    const QString again = fuzz::scratchDir() + QStringLiteral("/User-%1-again.ini").arg(serial);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }

    QByteArray login = "untouched";
    QByteArray password = "untouched";
    QString error;
    const auto result = storeAt(path).ReadCredentials(login, password, error);
    FUZZ_CHECK(result != AccountStore::ReadResult::NoAccount);
    if (result == AccountStore::ReadResult::Failed) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(login == "untouched" && password == "untouched");
    } else {
        FUZZ_CHECK(!login.contains('\0'));
        AccountStore copy = storeAt(again);
        FUZZ_CHECK(copy.WriteCredentials(login, password, error));
        QByteArray login2;
        QByteArray password2;
        FUZZ_CHECK(copy.ReadCredentials(login2, password2, error) == AccountStore::ReadResult::Read);
        FUZZ_CHECK(login2 == trimControl(login));
        FUZZ_CHECK(password2 == beforeZero(trimControl(password)));
    }
    QFile::remove(path);
    QFile::remove(again);
    return 0;
}
