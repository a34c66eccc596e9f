// The stored account with a real desktop secret store (gnome-keyring on a
// private session bus, started by run-with-keyring.sh) and without one.
#include "AccountOptions.h"

#include "common/Waiting.h"
#include "update/AccountStore.h"
#include "update/Base64.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

bool withSecretStore()
{
    return qEnvironmentVariable("CORVANE_TEST_SECRET_STORE") == u"1"_s;
}

struct Store
{
    QTemporaryDir dir;
    QString service = u"MirevaCorvaneTest-%1"_s.arg(QCoreApplication::applicationPid());

    AccountStore::Options options() const
    {
        AccountStore::Options o =
            test::accountStoreOptions(dir.path(), u"MirevaCorvane/User.ini"_s, u"data/seal.key"_s);
        // The secret store where one runs, under a name of the test's own.
        o.keys.useKeychain = true;
        o.keys.keychainService = service;
        o.keys.keychainTimeoutMs = 20000;
        return o;
    }
    QByteArray fileBytes() const
    {
        QFile f(options().settingsPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString storedP() const
    {
        QSettings s(options().settingsPath, QSettings::IniFormat);
        return s.value(u"p"_s).toString();
    }
};

bool deleteKeyringKey(const Store &store)
{
    QKeychain::DeletePasswordJob job(store.service);
    job.setAutoDelete(false);
    job.setKey(store.options().keys.keychainKey);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

} // namespace

TEST(AccountKeys, SealedWhereTheKeyLives)
{
    Store s;
    AccountStore store(s.options());
    QString error;
    ASSERT_TRUE(store.WriteCredentials("driver7", "Pa55-word", error)) << error.toStdString();
    const QByteArray bytes = s.fileBytes();
    EXPECT_FALSE(bytes.contains("Pa55-word"));
    EXPECT_FALSE(bytes.contains(EncodeBase64("Pa55-word")));
    if (withSecretStore()) {
        EXPECT_TRUE(s.storedP().startsWith(u"@keyring:"_s)) << s.storedP().toStdString();
        EXPECT_FALSE(QFile::exists(s.options().keys.keyFilePath));
    } else {
        EXPECT_TRUE(s.storedP().startsWith(u"@file:"_s)) << s.storedP().toStdString();
        EXPECT_TRUE(QFile::exists(s.options().keys.keyFilePath));
    }

    // Another store object (a later run) reads it back.
    AccountStore later(s.options());
    QByteArray login;
    QByteArray password;
    ASSERT_EQ(later.ReadCredentials(login, password, error), AccountStore::ReadResult::Read) << error.toStdString();
    EXPECT_EQ(login, "driver7");
    EXPECT_EQ(password, "Pa55-word");

    if (withSecretStore()) {
        // The key gone from the store: the password cannot be unsealed, the
        // stored form is what is left to send, and the stored file stays as
        // it was.
        ASSERT_TRUE(deleteKeyringKey(s));
        EXPECT_EQ(later.ReadCredentials(login, password, error), AccountStore::ReadResult::NotUnsealed);
        EXPECT_EQ(login, "driver7");
        EXPECT_NE(password, "Pa55-word");
        EXPECT_TRUE(error.contains(u"Сбросить логин и пароль"_s)) << error.toStdString();
        EXPECT_EQ(s.fileBytes(), bytes);
    }
}

// A secret-store job that outlives its wait (the wait timed out, or the
// operation was cancelled: in real life a locked keyring whose unlock prompt
// stays open) answers later into nothing that has gone: it finishes on its
// own and deletes itself. Under AddressSanitizer a job destroyed under the
// store's feet shows here as a use after free.
TEST(AccountKeys, AnAnswerAfterItsWaitEndedHarmsNothing)
{
    struct Row
    {
        const char *name;
        int timeoutMs;
        bool abandoned;
    } rows[] = {{"timed out", 0, false}, {"abandoned", 20000, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Store s;
        AccountStore::Options options = s.options();
        options.keys.keychainTimeoutMs = row.timeoutMs;
        AccountStore store(options);
        Waiting waiting;
        if (row.abandoned)
            waiting.abandon();
        store.keys().setWaiting(&waiting);
        QString error;
        // No answer in time: the key goes to the file, as with no store.
        ASSERT_TRUE(store.WriteCredentials("driver7", "Pa55-word", error)) << error.toStdString();
        EXPECT_TRUE(s.storedP().startsWith(u"@file:"_s)) << s.storedP().toStdString();

        // The late answers come now.
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(1500))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        // And the account is whole for a later run that waits as usual.
        AccountStore later(s.options());
        QByteArray login;
        QByteArray password;
        ASSERT_EQ(later.ReadCredentials(login, password, error), AccountStore::ReadResult::Read)
            << error.toStdString();
        EXPECT_EQ(login, "driver7");
        EXPECT_EQ(password, "Pa55-word");
    }
}
