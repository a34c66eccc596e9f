#include "AccountOptions.h"
#include "FakeHttpTransport.h"
#include "RecordingFrontend.h"

#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Base64.h"
#include "update/Exchange.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        {"sealed with a key that is gone", "[General]\nl=dXNlcg==\np=@@file:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
         AccountStore::ReadResult::Failed, "keep", "keep"},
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
        if (row.result == AccountStore::ReadResult::Failed) {
            EXPECT_FALSE(error.isEmpty());
            // What could not be read stays as it was.
            EXPECT_EQ(f.fileBytes(), row.fileText);
        }
    }
}

TEST(AccountStore, KeyFileReadableByOthersIsRefused)
{
    FileStore f;
    QString error;
    ASSERT_TRUE(f.store.WriteCredentials("u", "p", error));
    ::chmod(QFile::encodeName(f.options().keys.keyFilePath).constData(), 0644);
    QByteArray login;
    QByteArray password;
    EXPECT_EQ(f.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Failed);
    EXPECT_TRUE(error.contains(f.options().keys.keyFilePath)) << error.toStdString();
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
