#include "AccountOptions.h"
#include "FakeHttpTransport.h"
#include "RecordingFrontend.h"

#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Base64.h"
#include "update/Exchange.h"
#include "update/SealKey.h"
#include "update/UpdateProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::FakeHttpTransport;
using corvane::test::RecordingFrontend;

namespace {

const QString kUrl = u"http://127.0.0.1:1/lib/update_base/index.php"_s;

// An account store in a temporary folder, its key in a key file there (no
// secret store).
struct FileStore
{
    QTemporaryDir dir;
    AccountStore store{options()};

    AccountStore::Options options() const
    {
        return test::accountStoreOptions(dir.path(), u"MirevaCorvane/User.ini"_s, u"data/MirevaCorvane/seal.key"_s);
    }
    QByteArray fileBytes() const
    {
        QFile f(store.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString rawValue(const char *name) const
    {
        QSettings s(store.fileName(), QSettings::IniFormat);
        return s.value(QString::fromLatin1(name)).toString();
    }
};

struct Harness
{
    RecordingFrontend frontend;
    FakeHttpTransport::Shared http;
    Exchange exchange{frontend, std::make_unique<FakeHttpTransport>(http)};
    FileStore files;
};

mode_t modeOf(const QString &path)
{
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(AccountStore, AbsentThenWrittenSealedAndPrivate)
{
    FileStore f;
    QByteArray login = "untouched";
    QByteArray password = "untouched";
    QString error;
    EXPECT_EQ(f.store.ReadCredentials(login, password, error), AccountStore::ReadResult::NoAccount);
    EXPECT_EQ(login, "untouched");

    ASSERT_TRUE(f.store.WriteCredentials(" \tuser1 ", "\r\nS3cretPass\xcf \n", error)) << error.toStdString();
    EXPECT_EQ(modeOf(f.store.fileName()), mode_t(0600));
    EXPECT_EQ(modeOf(f.options().keys.keyFilePath), mode_t(0600));
    const QByteArray bytes = f.fileBytes();
    EXPECT_FALSE(bytes.contains("S3cretPass"));
    EXPECT_FALSE(bytes.contains(EncodeBase64("S3cretPass\xcf")));
    EXPECT_TRUE(f.rawValue("p").startsWith(u"@file:"_s));
    EXPECT_EQ(f.rawValue("l"), u"dXNlcjE="_s);

    ASSERT_EQ(f.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
    EXPECT_EQ(login, "user1");
    EXPECT_EQ(password, "S3cretPass\xcf");

    // Each write seals anew; the same key reads both.
    ASSERT_TRUE(f.store.WriteCredentials("user2", "other", error));
    ASSERT_EQ(f.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
    EXPECT_EQ(password, "other");
}

TEST(AccountStore, StoredForms)
{
    struct Row
    {
        const char *name;
        QByteArray fileText; // the ini file as found
        AccountStore::ReadResult result;
        QByteArray login;
        QByteArray password;
    } rows[] = {
        {"untagged p is plain base64", "[General]\nl=dXNlcg==\np=cGFzcw==\n", AccountStore::ReadResult::Read, "user",
         "pass"},
        {"empty file is an account", "", AccountStore::ReadResult::Read, "", ""},
        {"missing values read empty", "[General]\nl=dXNlcg==\n", AccountStore::ReadResult::Read, "user", ""},
        // What cannot be unsealed is no password: the login comes, the
        // password is empty (never the stored text read as base64).
        {"sealed with a key that is gone", "[General]\nl=dXNlcg==\np=@@file:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
         AccountStore::ReadResult::NotUnsealed, "user", ""},
        {"sealed in a secret store that is not there", "[General]\nl=dXNlcg==\np=@@keyring:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
         AccountStore::ReadResult::NotUnsealed, "user", ""},
        {"a list is not a text", "[General]\nl=a, b\np=cGFzcw==\n", AccountStore::ReadResult::Failed, "keep", "keep"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FileStore f;
        QDir().mkpath(QFileInfo(f.store.fileName()).absolutePath());
        QFile file(f.store.fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.fileText);
        file.close();
        QByteArray login = "keep";
        QByteArray password = "keep";
        QString error;
        EXPECT_EQ(f.store.ReadCredentials(login, password, error), row.result);
        EXPECT_EQ(login, row.login);
        EXPECT_EQ(password, row.password);
        if (row.result == AccountStore::ReadResult::Failed || row.result == AccountStore::ReadResult::NotUnsealed) {
            EXPECT_FALSE(error.isEmpty());
            // What could not be read stays as it was.
            EXPECT_EQ(f.fileBytes(), row.fileText);
        }
        if (row.result == AccountStore::ReadResult::NotUnsealed) {
            EXPECT_TRUE(error.startsWith(u"Не удалось расшифровать сохранённый пароль ("_s)) << error.toStdString();
            EXPECT_TRUE(error.endsWith(u"Новые логин и пароль выдаст «Действия → Сбросить логин и пароль»."_s))
                << error.toStdString();
        }
    }
}

TEST(AccountStore, KeyFileOpenToAnyoneButTheUserIsRefused)
{
    // The key file is the user's alone: any bit for the group or for others
    // and the key is not used, for reading nor for sealing a new password.
    struct Row
    {
        mode_t mode;
        bool used;
    };
    const Row rows[] = {
        {0600, true}, {0400, true}, {0640, false}, {0620, false}, {0610, false},
        {0604, false}, {0602, false}, {0601, false}, {0660, false}, {0644, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::number(row.mode, 8).toStdString());
        FileStore f;
        QString error;
        ASSERT_TRUE(f.store.WriteCredentials("u", "p", error)) << error.toStdString();
        const QString keyFile = f.options().keys.keyFilePath;
        ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), row.mode), 0);
        QByteArray login;
        QByteArray password;
        EXPECT_EQ(f.store.ReadCredentials(login, password, error),
                  row.used ? AccountStore::ReadResult::Read : AccountStore::ReadResult::NotUnsealed);
        EXPECT_EQ(password == "p", row.used);
        if (!row.used) {
            EXPECT_TRUE(error.contains(keyFile)) << error.toStdString();
            const QByteArray before = f.fileBytes();
            EXPECT_FALSE(f.store.WriteCredentials("u2", "p2", error)) << "sealed with a key others can read";
            EXPECT_TRUE(error.contains(keyFile)) << error.toStdString();
            EXPECT_EQ(f.fileBytes(), before);
        }
    }
}

// The account file is written whole in place: a kill half-way leaves the old
// file or the new one, never an empty account; a symbolic link there is
// replaced, the file it points to never written.
TEST(AccountStore, WrittenWholeInPlaceOfALink)
{
    FileStore f;
    const QString folder = QFileInfo(f.store.fileName()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString elsewhere = f.dir.filePath(u"elsewhere.ini"_s);
    const QByteArray elsewhereText = "[General]\nkeep=me\n";
    {
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(elsewhereText);
    }
    ASSERT_TRUE(QFile::link(elsewhere, f.store.fileName()));

    QString error;
    ASSERT_TRUE(f.store.WriteCredentials("user1", "pass1", error)) << error.toStdString();

    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), elsewhereText);
    const QFileInfo written(f.store.fileName());
    EXPECT_FALSE(written.isSymLink());
    EXPECT_TRUE(written.isFile());
    EXPECT_EQ(modeOf(f.store.fileName()), mode_t(0600));
    // Nothing but the account is left in its folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"User.ini"_s});
    EXPECT_EQ(QDir(QFileInfo(f.options().keys.keyFilePath).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"seal.key"_s});

    QByteArray login;
    QByteArray password;
    ASSERT_EQ(f.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
    EXPECT_EQ(login, "user1");
    EXPECT_EQ(password, "pass1");

    // The bytes are those the settings code writes for the same values, so
    // older and newer runs read each other's file.
    const QString p = f.rawValue("p");
    const QString same = f.dir.filePath(u"same.ini"_s);
    {
        QSettings settings(same, QSettings::IniFormat);
        settings.setValue(u"l"_s, f.rawValue("l"));
        settings.setValue(u"p"_s, p);
    }
    QFile sameFile(same);
    ASSERT_TRUE(sameFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.fileBytes(), sameFile.readAll());
}

// Two first runs that make the key file at the same time end with the one
// key stored: neither seals with a key it never stored, and neither touches
// a file the other is writing.
TEST(SealKeys, FirstKeyFileIsSharedByWritersAtOnce)
{
    {
        SCOPED_TRACE("a file of the old fixed temporary name belongs to another writer");
        QTemporaryDir dir;
        SealKeyOptions options;
        options.useKeychain = false;
        options.keyFilePath = dir.filePath(u"seal.key"_s);
        QFile theirs(options.keyFilePath + u".new"_s);
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write(QByteArray(SealKeys::kKeyBytes, 'T'));
        theirs.close();
        SealKeys keys(options);
        SealKeyPlace place;
        QByteArray key;
        QString error;
        ASSERT_TRUE(keys.keyForWriting(place, key, error)) << error.toStdString();
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        EXPECT_EQ(theirs.readAll(), QByteArray(SealKeys::kKeyBytes, 'T'));
        QFile stored(options.keyFilePath);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), key);
    }
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        SealKeyOptions options;
        options.useKeychain = false;
        options.keyFilePath = dir.filePath(u"seal.key"_s);
        QByteArray keys[2];
        bool ok[2] = {false, false};
        auto writer = [&](int i) {
            SealKeys own(options);
            SealKeyPlace place;
            QString error;
            ok[i] = own.keyForWriting(place, keys[i], error);
        };
        std::thread first(writer, 0);
        std::thread second(writer, 1);
        first.join();
        second.join();
        ASSERT_TRUE(ok[0] && ok[1]);
        QFile stored(options.keyFilePath);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray key = stored.readAll();
        ASSERT_EQ(keys[0], key);
        ASSERT_EQ(keys[1], key);
        ASSERT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"seal.key"_s});
    }
}

TEST(EnsureCredentials, FirstUseAsksThenStoresThenReuses)
{
    Harness h;
    h.http.replies.enqueue(FakeHttpTransport::text("\" newuser \";\"pa ss\"\r\n"));
    QByteArray login;
    QByteArray password;
    ASSERT_TRUE(EnsureCredentials(h.exchange, h.files.store, kUrl, login, password));
    // Used as received in this operation, stored trimmed.
    EXPECT_EQ(login, " newuser ");
    EXPECT_EQ(password, "pa ss");
    ASSERT_EQ(h.http.requests.size(), 1);
    EXPECT_EQ(h.http.requests[0].body, "v=5");
    EXPECT_EQ(h.http.requests[0].url, kUrl);
    EXPECT_GE(h.http.disconnects, 1);

    QByteArray again;
    QByteArray againPassword;
    ASSERT_TRUE(EnsureCredentials(h.exchange, h.files.store, kUrl, again, againPassword));
    EXPECT_EQ(again, "newuser");
    EXPECT_EQ(againPassword, "pa ss");
    EXPECT_EQ(h.http.requests.size(), 1); // no second v=5
    EXPECT_TRUE(h.frontend.errorReports.isEmpty());
}

TEST(EnsureCredentials, UnusableAnswersStoreNothing)
{
    struct Row
    {
        const char *name;
        QByteArray answer;
        bool errorReport; // else the server-data box
    } rows[] = {
        {"one item", "onlylogin", true},
        {"empty answer", "", true},
        {"error word", "ERROR;1", false},
        {"error in the password", "user;Error: no", false},
        {"empty login", "\"\";pw", false},
        {"blank password", "user;\" \"", false},
        // Used in full by the operation but kept only up to the zero byte: two
        // different pairs. Any other control character inside is as unusable.
        {"zero bytes inside", QByteArray("log\0n;pas\0word", 14), false},
        {"zero byte inside the login", QByteArray("log\0n;password", 14), false},
        {"a tab inside a quoted login", "\"lo\tgin\";pw", false},
        {"an escape inside the quoted password", "user;\"p\x1bw\"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.http.replies.enqueue(FakeHttpTransport::text(row.answer));
        QByteArray login;
        QByteArray password;
        EXPECT_FALSE(EnsureCredentials(h.exchange, h.files.store, kUrl, login, password));
        EXPECT_FALSE(QFileInfo::exists(h.files.store.fileName()));
        if (row.errorReport) {
            EXPECT_EQ(h.frontend.errorReports.size(), 1);
            EXPECT_TRUE(h.frontend.boxes.isEmpty());
        } else {
            EXPECT_TRUE(h.frontend.errorReports.isEmpty());
            ASSERT_EQ(h.frontend.boxes.size(), 1);
            EXPECT_EQ(h.frontend.boxes[0],
                      (RecordingFrontend::Box{u"Ошибка при получении данных с сервера."_s, u"Внимание"_s,
                                              Frontend::Icon::Error}));
            EXPECT_EQ(h.frontend.statuses, QStringList{u"Ошибка при получении данных с сервера"_s});
        }
    }
}

TEST(EnsureCredentials, FailedPostEndsThroughTheErrorReport)
{
    Harness h;
    h.http.replies.enqueue(FakeHttpTransport::failure(u"HTTP/1.1 500 Internal Server Error"_s, 500));
    QByteArray login;
    QByteArray password;
    EXPECT_FALSE(EnsureCredentials(h.exchange, h.files.store, kUrl, login, password));
    EXPECT_EQ(h.frontend.errorReports, QStringList{u"HTTP/1.1 500 Internal Server Error"_s});
    EXPECT_TRUE(h.frontend.boxes.isEmpty());
}

TEST(EnsureCredentials, UnwritableStoreAsksTheServerForNothing)
{
    Harness h;
    // The settings path is a folder: nothing could be stored.
    QDir().mkpath(h.files.store.fileName());
    h.http.replies.enqueue(FakeHttpTransport::text("user;pw"));
    QByteArray login;
    QByteArray password;
    EXPECT_FALSE(EnsureCredentials(h.exchange, h.files.store, kUrl, login, password));
    EXPECT_TRUE(h.http.requests.isEmpty());
    EXPECT_EQ(h.frontend.errorReports.size(), 1);
}

TEST(ProbeServer, FailureShowsTheConnectionBox)
{
    Harness h;
    EXPECT_FALSE(h.exchange.ProbeServer(kUrl));
    EXPECT_EQ(h.frontend.boxes, (QList<RecordingFrontend::Box>{{u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s,
                                                               u"Ошибка"_s, Frontend::Icon::Error}}));
    EXPECT_EQ(h.frontend.statuses, QStringList{u"Не удалось подключиться. Возможно отсутствует связь с сервером"_s});
    Harness feedback;
    EXPECT_FALSE(feedback.exchange.ProbeServer(kUrl, Exchange::ProbeFailure::BoxOnly));
    EXPECT_EQ(feedback.frontend.boxes.size(), 1);
    EXPECT_TRUE(feedback.frontend.statuses.isEmpty());
}

TEST(Exchange, WorkEventsDriveTheBarUpToSixty)
{
    Harness h;
    h.http.workEventsPerReply = 100;
    h.http.replies.enqueue(FakeHttpTransport::text(QByteArray(20000, 'x')));
    QByteArray bytes;
    ASSERT_TRUE(h.exchange.PostRequest(kUrl, "v=1", bytes, 3932100));
    EXPECT_EQ(bytes.size(), 20000);
    EXPECT_EQ(h.frontend.progressMaximum, 60);
    EXPECT_EQ(h.frontend.progressPosition, 60);

    Harness few;
    few.http.workEventsPerReply = 7;
    few.http.replies.enqueue(FakeHttpTransport::text("abc"));
    QString text;
    ASSERT_TRUE(few.exchange.PostRequest(kUrl, "v=0", text));
    EXPECT_EQ(few.frontend.progressPosition, 7);
}

TEST(ResetLogin, Flows)
{
    struct Row
    {
        const char *name;
        bool answerYes;
        bool stored;
        QByteArray answer;
        bool ok;
        QByteArray postedLine; // empty: nothing posted
    } rows[] = {
        {"No sends nothing", false, true, "n;p", false, {}},
        {"stored pair posted with v=6", true, true, "nu;np", true, "i=olduser%3Bp%3Doldpass%3Bv%3D6"},
        {"without an account i and p are empty", true, false, "nu;np", true, "i=%3Bp%3D%3Bv%3D6"},
        {"error answer keeps the old pair", true, true, "error;x", false, "i=olduser%3Bp%3Doldpass%3Bv%3D6"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.frontend.answerYes = row.answerYes;
        QString error;
        if (row.stored) {
            ASSERT_TRUE(h.files.store.WriteCredentials("olduser", "oldpass", error));
        }
        h.http.replies.enqueue(FakeHttpTransport::text("probe"));
        h.http.replies.enqueue(FakeHttpTransport::text(row.answer));
        EXPECT_EQ(ResetLogin(h.exchange, h.files.store, kUrl), row.ok);
        if (row.postedLine.isEmpty()) {
            EXPECT_TRUE(h.http.requests.isEmpty());
        } else {
            ASSERT_EQ(h.http.requests.size(), 2);
            EXPECT_EQ(h.http.requests[0].method, u"GET"_s);
            EXPECT_EQ(h.http.requests[1].body, row.postedLine);
        }
        QByteArray login;
        QByteArray password;
        const auto read = h.files.store.ReadCredentials(login, password, error);
        if (row.ok) {
            EXPECT_EQ(login, "nu");
            EXPECT_EQ(password, "np");
            EXPECT_EQ(h.frontend.statuses.last(), u"Логин и пароль изменены"_s);
            EXPECT_TRUE(h.frontend.boxes.isEmpty());
        } else if (row.stored) {
            EXPECT_EQ(login, "olduser");
            EXPECT_EQ(password, "oldpass");
        } else {
            EXPECT_EQ(read, AccountStore::ReadResult::NoAccount);
        }
    }
}

// A stored password that cannot be unsealed (its key file deleted, or its key
// in a secret store that does not answer here) is never sent, nor the stored
// text in its place: the exchange ends before its request with why and that
// the reset gives a new pair, and the reset gets one (sending the login with
// an empty password) and stores it with a key that is there.
TEST(Account, PasswordThatCannotBeUnsealed)
{
    enum class Lost { KeyFileDeleted, KeyringNotThere };
    for (const Lost lost : {Lost::KeyFileDeleted, Lost::KeyringNotThere}) {
        SCOPED_TRACE(lost == Lost::KeyFileDeleted ? "key file deleted" : "keyring not there");
        Harness h;
        QString error;
        ASSERT_TRUE(h.files.store.WriteCredentials("olduser", "oldpass", error));
        if (lost == Lost::KeyFileDeleted) {
            ASSERT_TRUE(QFile::remove(h.files.options().keys.keyFilePath));
        } else {
            QSettings settings(h.files.store.fileName(), QSettings::IniFormat);
            settings.setValue(u"p"_s, u"@keyring:"_s + h.files.rawValue("p").mid(6));
        }
        const QByteArray storedBefore = h.files.fileBytes();

        QByteArray login;
        QByteArray password;
        EXPECT_FALSE(EnsureCredentials(h.exchange, h.files.store, kUrl, login, password));
        EXPECT_TRUE(h.http.requests.isEmpty()) << "nothing was sent";
        EXPECT_TRUE(password.isEmpty());
        EXPECT_TRUE(h.frontend.boxes.isEmpty());
        ASSERT_EQ(h.frontend.errorReports.size(), 1);
        const QString text = h.frontend.errorReports[0];
        EXPECT_TRUE(text.startsWith(u"Не удалось расшифровать сохранённый пароль ("_s)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(u"Новые логин и пароль выдаст «Действия → Сбросить логин и пароль»."_s))
            << text.toStdString();
        EXPECT_EQ(h.files.fileBytes(), storedBefore) << "the stored account stays as it was";

        // The reset sends the login without the unreadable password and
        // stores the new pair.
        h.frontend.errorReports.clear();
        h.frontend.answerYes = true;
        h.http.replies.enqueue(FakeHttpTransport::text("probe"));
        h.http.replies.enqueue(FakeHttpTransport::text("nu;np"));
        ASSERT_TRUE(ResetLogin(h.exchange, h.files.store, kUrl));
        ASSERT_EQ(h.http.requests.size(), 2);
        EXPECT_EQ(h.http.requests[1].body, formBody("i=olduser;p=;v=6")) << h.http.requests[1].body.toStdString();
        EXPECT_TRUE(h.frontend.errorReports.isEmpty());
        EXPECT_TRUE(h.frontend.boxes.isEmpty());
        ASSERT_EQ(h.files.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
        EXPECT_EQ(login, "nu");
        EXPECT_EQ(password, "np");
        EXPECT_TRUE(h.files.rawValue("p").startsWith(u"@file:"_s));

        // The next exchange sends the new pair.
        ASSERT_TRUE(EnsureCredentials(h.exchange, h.files.store, kUrl, login, password));
        EXPECT_EQ(password, "np");
    }
}

// Wiping a secret never harms another holder of the same bytes (a request
// line still to be sent, say): shared bytes are left to their last holder.
// A literal's bytes, which are read-only, are not written either.
TEST(SecretWipe, LeavesSharedBytesToTheirLastHolder)
{
    QByteArray secret(16, 's');
    {
        QByteArray shared = secret;
        wipeSecret(shared);
        EXPECT_TRUE(shared.isEmpty());
        EXPECT_EQ(secret, QByteArray(16, 's')) << "the other holder still has it";
    }
    {
        const SecretWipe wipe(secret);
    }
    EXPECT_TRUE(secret.isEmpty());

    QString text = u"пароль"_s;
    QString copy = text;
    wipeSecret(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(copy, u"пароль"_s);

    QByteArray literal = QByteArray::fromRawData("abc", 3);
    wipeSecret(literal);
    EXPECT_TRUE(literal.isEmpty());
}
