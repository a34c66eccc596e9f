// The stored account with a real desktop secret store (gnome-keyring on a
// private session bus, started by run-with-keyring.sh) and without one.
#include "AccountOptions.h"

#include "RecordingFrontend.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "common/Waiting.h"
#include "engine/Session.h"
#include "update/Feedback.h"
#include "update/AccountStore.h"
#include "update/Base64.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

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

// The desktop's unlock prompt, as the secret store asks for it, left open:
// the prompt is taken and never answered, as a person who walked away
// would leave it.
class PromptLeftOpen : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

public:
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(u"/org/gnome/keyring/Prompter"_s, this, QDBusConnection::ExportAllSlots)
            && bus.registerService(u"org.gnome.keyring.SystemPrompter"_s);
    }
    ~PromptLeftOpen() override
    {
        QDBusConnection::sessionBus().unregisterService(u"org.gnome.keyring.SystemPrompter"_s);
        QDBusConnection::sessionBus().unregisterObject(u"/org/gnome/keyring/Prompter"_s);
    }
    int asked = 0;

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath &, const QDBusMessage &message)
    {
        ++asked;
        message.setDelayedReply(true); // and no reply ever comes
    }
    void PerformPrompt(const QDBusObjectPath &, const QString &, const QVariantMap &, const QString &,
                       const QDBusMessage &message)
    {
        message.setDelayedReply(true);
    }
    void StopPrompting(const QDBusObjectPath &) {}
};

bool lockLoginKeyring()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                       u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
    lock << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s)});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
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
        // The key gone from the store: the password cannot be unsealed and
        // nothing stands in for it; the stored file stays as it was.
        ASSERT_TRUE(deleteKeyringKey(s));
        EXPECT_EQ(later.ReadCredentials(login, password, error), AccountStore::ReadResult::NotUnsealed);
        EXPECT_EQ(login, "driver7");
        EXPECT_TRUE(password.isEmpty());
        EXPECT_TRUE(error.contains(u"Сбросить логин и пароль"_s)) << error.toStdString();
        EXPECT_EQ(s.fileBytes(), bytes);
    }
}

// One first run, in a process of its own (started by the next case): it
// waits for the word to go, then stores an account, which makes the key.
TEST(AccountKeys, FirstRunChild)
{
    const QString settings = qEnvironmentVariable("CORVANE_TEST_FIRST_RUN");
    if (settings.isEmpty())
        GTEST_SKIP() << "run by TwoFirstRunsAtOnceEndWithOneKey";
    AccountStore::Options options;
    options.settingsPath = settings;
    options.keys.useKeychain = true;
    options.keys.keychainService = qEnvironmentVariable("CORVANE_TEST_FIRST_RUN_SERVICE");
    options.keys.keyFilePath = settings + u".key"_s;
    options.keys.lockFilePath = qEnvironmentVariable("CORVANE_TEST_FIRST_RUN_LOCK");
    options.keys.keychainTimeoutMs = 20000;
    AccountStore store(options);
    const QString go = qEnvironmentVariable("CORVANE_TEST_FIRST_RUN_GO");
    test::writeFile(settings + u".ready"_s, "");
    while (!QFile::exists(go))
        QThread::usleep(200);
    QString error;
    ASSERT_TRUE(store.WriteCredentials("driver", QFile::encodeName(settings), error)) << error.toStdString();
}

// Two first runs at once (the window's check of a plugged detector and
// check --notify, started together) find no key in the store and each
// needs one: they end with one key that both use, so that neither's sealed
// password is left unreadable. Several rounds, each with a store of its own.
// (Before the locked-store case below, which leaves the store locked.)
TEST(AccountKeys, TwoFirstRunsAtOnceEndWithOneKey)
{
    if (!withSecretStore())
        GTEST_SKIP() << "needs the secret store of run-with-keyring.sh";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString service = u"MirevaCorvaneRace-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(round);
        const QString go = dir.filePath(u"go"_s);
        QList<QString> settings;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 2; ++i) {
            settings.append(dir.filePath(u"User%1.ini"_s.arg(i)));
            auto run = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"CORVANE_TEST_FIRST_RUN"_s, settings.last());
            env.insert(u"CORVANE_TEST_FIRST_RUN_SERVICE"_s, service);
            env.insert(u"CORVANE_TEST_FIRST_RUN_LOCK"_s, dir.filePath(u"seal-key.lock"_s));
            env.insert(u"CORVANE_TEST_FIRST_RUN_GO"_s, go);
            run->setProcessEnvironment(env);
            run->setProcessChannelMode(QProcess::MergedChannels);
            run->start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=AccountKeys.FirstRunChild"_s});
            runs.push_back(std::move(run));
        }
        ASSERT_TRUE(test::waitFor([&] {
            return QFile::exists(settings[0] + u".ready"_s) && QFile::exists(settings[1] + u".ready"_s);
        }, 30000));
        test::writeFile(go, "");
        for (const auto &run : runs) {
            ASSERT_TRUE(run->waitForFinished(60000));
            EXPECT_EQ(run->exitCode(), 0) << run->readAll().toStdString();
        }
        for (const QString &path : settings) {
            SCOPED_TRACE(path.toStdString());
            AccountStore::Options options;
            options.settingsPath = path;
            options.keys.useKeychain = true;
            options.keys.keychainService = service;
            options.keys.keyFilePath = path + u".key"_s;
            AccountStore later(options);
            QByteArray login;
            QByteArray password;
            QString error;
            ASSERT_EQ(later.ReadCredentials(login, password, error), AccountStore::ReadResult::Read)
                << error.toStdString();
            EXPECT_EQ(password, QFile::encodeName(path));
            QSettings stored(path, QSettings::IniFormat);
            EXPECT_TRUE(stored.value(u"p"_s).toString().startsWith(u"@keyring:"_s)) << "sealed with the store's key";
        }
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


// A locked store whose unlock prompt nobody answers: the wait is named in
// the status line and ends at its bound; the stored password cannot be
// unsealed, and the error says how to get a new pair; the reset then works
// with the key in the file.
TEST(AccountKeys, LockedStoreIsWaitedForInTheOpenAndNeverLocksTheUserOut)
{
    if (!withSecretStore())
        GTEST_SKIP() << "needs the secret store of run-with-keyring.sh";
    Store s;
    {
        AccountStore store(s.options());
        QString error;
        ASSERT_TRUE(store.WriteCredentials("driver7", "Pa55-word", error)) << error.toStdString();
        ASSERT_TRUE(s.storedP().startsWith(u"@keyring:"_s));
    }
    ASSERT_TRUE(lockLoginKeyring());
    PromptLeftOpen prompt;
    ASSERT_TRUE(prompt.start());
    test::SimulatedServer server;
    ASSERT_TRUE(server.ready());
    test::SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());

    test::RecordingFrontend frontend;
    SessionOptions options;
    options.port = detector.link();
    options.serverBase = server.base();
    options.account = s.options();
    options.account.keys.keychainTimeoutMs = 2000;
    Session session(frontend, std::move(options));
    session.link().watchTick(); // the update address comes with the detector's identification
    ASSERT_TRUE(session.link().isConnected());

    const auto sent = session.sendFeedback(feedback::feedbackBody(u"Ivan"_s, u"1"_s, {}, u"0123456789"_s));
    // Whether the server takes a message from an account it cannot check
    // is its own affair; the store's wait must have ended either way.
    ASSERT_TRUE(sent.has_value());
    EXPECT_GE(prompt.asked, 1) << "the store asked for the unlock";
    EXPECT_TRUE(frontend.statuses.contains(u"Ожидание хранилища паролей…"_s))
        << frontend.statuses.join(u" | "_s).toStdString();

    frontend.answerYes = true; // "Вы уверены…?"
    const auto reset = session.resetLogin(session.configuredUpdateUrl());
    ASSERT_TRUE(reset.has_value());
    QString said = frontend.errorReports.join(u"\n"_s);
    for (const auto &box : frontend.boxes)
        said += u'\n' + box.text;
    EXPECT_TRUE(*reset) << said.toStdString();
    EXPECT_TRUE(s.storedP().startsWith(u"@file:"_s)) << s.storedP().toStdString();
    EXPECT_NE(frontend.statuses.last(), u"Ожидание хранилища паролей…"_s);
}

#include "keyring_test.moc"
