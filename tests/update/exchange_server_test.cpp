// The exchange over real HTTP against corvane-update-server on loopback:
// headers, cookies, connections, redirects, compressed and cut answers,
// error statuses, the account step and the reset; and the transport's own
// rules: slow servers, cancelling, proxies from the environment.
#include "AccountOptions.h"
#include "RecordingFrontend.h"
#include "SimulatedServer.h"

#include "device/DeviceIdentity.h"
#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/CurlHttpTransport.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingFrontend;
using corvane::test::SimulatedServer;

namespace {

constexpr qint64 kImageCap = 3932100;

QByteArray image(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 17) & 0xFF);
    return bytes;
}

DeviceIdentity identity()
{
    return DeviceIdentity{3, "0123456789ab", "15122015", "01.05", "1.2"};
}

struct Client
{
    explicit Client(int stallTimeoutMs = CurlHttpTransport::kDefaultStallTimeoutMs, const QString &caFile = {})
        : exchange(frontend, breathing(std::make_unique<CurlHttpTransport>(stallTimeoutMs, caFile)))
    {
    }
    // The front end pumped while a request waits, as the session's wait does.
    std::unique_ptr<HttpTransport> breathing(std::unique_ptr<HttpTransport> transport)
    {
        transport->setWaitSlice([this] {
            frontend.pumpEvents();
            return true;
        });
        return transport;
    }
    AccountStore::Options storeOptions() const
    {
        return test::accountStoreOptions(dir.path());
    }

    RecordingFrontend frontend;
    Exchange exchange;
    QTemporaryDir dir;
    AccountStore store{storeOptions()};
};

QJsonObject headersOf(const QJsonObject &entry)
{
    return entry.value(u"headers"_s).toObject();
}

} // namespace

TEST(ExchangeServer, ExactHeadersCookieAndFreshConnections)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    Client client;
    client.exchange.dropConnection();
    ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
    QString answer;
    ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
    client.exchange.dropConnection();
    ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
    client.exchange.dropConnection();
    // A later operation on the same exchange still sends the cookie.
    ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));

    const QList<QJsonObject> journal = server.waitForJournal(4);
    ASSERT_EQ(journal.size(), 4);
    for (const QJsonObject &entry : journal) {
        SCOPED_TRACE(entry.value(u"kind"_s).toString().toStdString());
        const QJsonObject headers = headersOf(entry);
        for (const HttpHeader &header : requestHeaders())
            EXPECT_EQ(headers.value(QString::fromLatin1(header.name)).toString(), QString::fromLatin1(header.value))
                << header.name.toStdString();
        EXPECT_FALSE(headers.contains(u"Authorization"_s));
    }
    EXPECT_EQ(journal[0].value(u"method"_s).toString(), u"GET"_s);
    EXPECT_EQ(journal[1].value(u"body"_s).toString(), u"v=5"_s);
    EXPECT_TRUE(journal[0].value(u"cookies"_s).toString().isEmpty());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(journal[i].value(u"cookies"_s).toString().startsWith(u"CORVANESESSID="_s)) << i;
    // Every request on a connection of its own.
    QSet<int> connections;
    for (const QJsonObject &entry : journal)
        connections.insert(entry.value(u"connection"_s).toInt());
    EXPECT_EQ(connections.size(), 4);
    EXPECT_TRUE(client.frontend.errorReports.isEmpty());
}

// The header lines as this program has always sent them, written out here
// rather than taken from its own table: a changed byte in any of them (a
// server may key on the agent or the charset) is caught.
TEST(ExchangeServer, HeaderLinesAreSentByteForByte)
{
    const QByteArray lines[] = {
        "Content-Type: application/x-www-form; charset=windows-1251",
        "Content-Encoding: windows-1251",
        "Content-Language: windows-1251",
        "Accept: text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/jpeg, image/gif, "
        "image/x-xbitmap, */*;q=0.1",
        "Accept-Charset: windows-1251",
        "Accept-Encoding: deflate, gzip, x-gzip, identity, *;q=0",
        "Accept-Language: ru,en-us;q=0.7,en;q=0.3",
        "User-Agent: Mozilla/3.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.0.10; compatible; Indy Library) Opera/9.27 "
        "(Windows NT 5.1; U; ru)",
        "Proxy-Connection: Keep-Alive",
    };
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    Client client;
    ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
    QString answer;
    ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
    const QList<QJsonObject> journal = server.waitForJournal(2);
    ASSERT_EQ(journal.size(), 2);
    for (const QJsonObject &entry : journal) {
        SCOPED_TRACE(entry.value(u"method"_s).toString().toStdString());
        const QJsonObject headers = headersOf(entry);
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(": ");
            const QString name = QString::fromLatin1(line.left(colon));
            ASSERT_TRUE(headers.contains(name)) << line.toStdString();
            // The value as sent, once: a second line of the same name would
            // show here joined to the first.
            EXPECT_EQ(QString::fromLatin1(line.left(colon) + ": ") + headers.value(name).toString(),
                      QString::fromLatin1(line));
        }
    }
}

TEST(ExchangeServer, RedirectsUpToTen)
{
    for (const int hops : {10, 11}) {
        SCOPED_TRACE(hops);
        SimulatedServer server({u"redirect=%1"_s.arg(hops)});
        ASSERT_TRUE(server.ready());
        Client client;
        const bool followed = client.exchange.ProbeServer(server.updateUrl());
        EXPECT_EQ(followed, hops <= 10);
        EXPECT_EQ(client.frontend.boxes.size(), hops <= 10 ? 0 : 1);
        if (hops <= 10) {
            // A post keeps its body along the chain.
            QString answer;
            ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
            EXPECT_EQ(SplitAnswer(answer).size(), 2);
            const QList<QJsonObject> journal = server.journal();
            ASSERT_EQ(journal.size(), 2 * (hops + 1));
            EXPECT_EQ(journal.last().value(u"body"_s).toString(), u"v=5"_s);
            // Every hop carries the same headers and the session cookie.
            for (const QJsonObject &entry : journal) {
                EXPECT_EQ(headersOf(entry).value(u"Content-Type"_s).toString(),
                          u"application/x-www-form; charset=windows-1251"_s);
                EXPECT_EQ(headersOf(entry).value(u"Accept-Encoding"_s).toString(),
                          u"deflate, gzip, x-gzip, identity, *;q=0"_s);
            }
            EXPECT_FALSE(journal.last().value(u"cookies"_s).toString().isEmpty());
        }
    }
}

TEST(ExchangeServer, DownloadsWholeOrNotAtAll)
{
    const QByteArray db = image(200000);
    struct Row
    {
        QStringList faults;
        bool ok;
        qsizetype size;
    } rows[] = {
        {{}, true, db.size()},
        {{u"gzip@v1"_s}, true, db.size()},
        {{u"deflate@v1"_s}, true, db.size()},
        {{u"raw-deflate@v1"_s}, true, db.size()},
        {{u"redirect=3@v1"_s, u"gzip@v1"_s}, true, db.size()},
        {{u"short@v1"_s}, true, 1000}, // whole as sent; the caller's minimum size judges it
        {{u"gzip-members@v1"_s}, true, db.size()}, // every member, not the first alone
        {{u"gzip-cut@v1"_s}, false, 0},
        {{u"gzip-junk@v1"_s}, false, 0},
        {{u"other-coding@v1"_s}, false, 0},
        {{u"drop@v1"_s}, false, 0},
        {{u"drop-chunked@v1"_s, u"gzip@v1"_s}, false, 0},
        {{u"status=500@v1"_s}, false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.faults.join(u' ').toStdString());
        SimulatedServer server(row.faults);
        ASSERT_TRUE(server.ready());
        server.setContent(u"default"_s, "database", "15122016", db);
        Client client;
        ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
        QByteArray login;
        QByteArray password;
        ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
        QByteArray bytes = "stale";
        const bool ok = client.exchange.PostRequest(server.updateUrl(), databaseDownloadLine(identity(), login, password),
                                                    bytes, kImageCap);
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(bytes.size(), row.size);
        if (row.ok) {
            EXPECT_EQ(bytes, db.left(row.size));
            EXPECT_TRUE(client.frontend.errorReports.isEmpty());
            EXPECT_EQ(client.frontend.progressMaximum, 60);
            EXPECT_GT(client.frontend.progressPosition, 0);
        } else {
            ASSERT_EQ(client.frontend.errorReports.size(), 1);
            EXPECT_FALSE(client.frontend.errorReports[0].isEmpty());
            EXPECT_TRUE(client.frontend.boxes.isEmpty());
        }
    }
}

TEST(ExchangeServer, ErrorsEndTheRightWay)
{
    {
        SCOPED_TRACE("error status on a post: the default error report, not the connection box");
        SimulatedServer server({u"status=503@post"_s});
        ASSERT_TRUE(server.ready());
        Client client;
        ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
        QString answer;
        EXPECT_FALSE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
        EXPECT_EQ(client.frontend.errorReports, QStringList{u"HTTP/1.1 503 Service Unavailable"_s});
        EXPECT_TRUE(client.frontend.boxes.isEmpty());
    }
    {
        SCOPED_TRACE("error status on the probe; an empty address; nobody listening");
        SimulatedServer server({u"status=500@probe"_s});
        ASSERT_TRUE(server.ready());
        for (const QString &url : {server.updateUrl(), QString(), u"http://127.0.0.1:1/lib/update_base/index.php"_s}) {
            Client client;
            EXPECT_FALSE(client.exchange.ProbeServer(url));
            ASSERT_EQ(client.frontend.boxes.size(), 1);
            EXPECT_EQ(client.frontend.boxes[0].text, u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s);
            EXPECT_EQ(client.frontend.statuses, QStringList{u"Не удалось подключиться. Возможно отсутствует связь с сервером"_s});
        }
    }
    {
        SCOPED_TRACE("a server that stops answering ends the request");
        SimulatedServer server({u"slow=5000@post"_s});
        ASSERT_TRUE(server.ready());
        Client client(300);
        QString answer;
        EXPECT_FALSE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
        ASSERT_EQ(client.frontend.errorReports.size(), 1);
        // The window kept breathing while the request waited.
        EXPECT_GT(client.frontend.pumps, 0);
    }
    {
        SCOPED_TRACE("an answer above the cap");
        SimulatedServer server;
        ASSERT_TRUE(server.ready());
        server.setContent(u"default"_s, "database", "1", image(100000));
        Client client;
        QByteArray login;
        QByteArray password;
        ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
        QByteArray bytes;
        EXPECT_FALSE(client.exchange.PostRequest(server.updateUrl(), databaseDownloadLine(identity(), login, password),
                                                 bytes, 50000));
        EXPECT_TRUE(bytes.isEmpty());
        EXPECT_EQ(client.frontend.errorReports.size(), 1);
    }
}

TEST(ExchangeServer, AccountFirstUseSecondUseAndReset)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    server.setContent(u"3"_s, "database", "15122016", image(20000));
    Client client;

    // First use: v=5, stored, then the check with that pair.
    ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
    QByteArray login;
    QByteArray password;
    ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
    QString answer;
    ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), databaseCheckLine(identity(), login, password), answer));
    EXPECT_EQ(SplitAnswer(answer), QList<QByteArray>{"15122016"});

    // Second exchange: the stored pair, no v=5.
    QByteArray login2;
    QByteArray password2;
    ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login2, password2));
    EXPECT_EQ(login2, login);
    EXPECT_EQ(password2, password);

    // Reset: the stored pair with v=6; the server's new pair is stored.
    client.frontend.answerYes = true;
    ASSERT_TRUE(ResetLogin(client.exchange, client.store, server.updateUrl()));
    QByteArray login3;
    QByteArray password3;
    QString readError;
    ASSERT_EQ(client.store.ReadCredentials(login3, password3, readError), AccountStore::ReadResult::Read);
    EXPECT_NE(login3, login);
    EXPECT_TRUE(server.accounts().contains(QString::fromLatin1(login3)));
    EXPECT_FALSE(server.accounts().contains(QString::fromLatin1(login)));

    QStringList kinds;
    const QList<QJsonObject> journal = server.journal();
    for (const QJsonObject &entry : journal)
        kinds.append(entry.value(u"kind"_s).toString());
    EXPECT_EQ(kinds, (QStringList{u"probe"_s, u"v5"_s, u"v0"_s, u"probe"_s, u"v6"_s}));
    EXPECT_EQ(journal[4].value(u"line"_s).toString(),
              u"i=%1;p=%2;v=6"_s.arg(QString::fromLatin1(login), QString::fromLatin1(password)));
    EXPECT_EQ(client.frontend.statuses.last(), u"Логин и пароль изменены"_s);
}

TEST(ExchangeServer, ErrorAccountAnswerStoresNothing)
{
    for (const char *fault : {"error@v5", "error@v6"}) {
        SCOPED_TRACE(fault);
        SimulatedServer server({QString::fromLatin1(fault)});
        ASSERT_TRUE(server.ready());
        Client client;
        QString error;
        if (QByteArray(fault) == "error@v6") {
            ASSERT_TRUE(client.store.WriteCredentials("kept", "pair", error));
        }
        client.frontend.answerYes = true;
        QByteArray login;
        QByteArray password;
        if (QByteArray(fault) == "error@v5") {
            EXPECT_FALSE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
            EXPECT_EQ(client.store.ReadCredentials(login, password, error), AccountStore::ReadResult::NoAccount);
        } else {
            EXPECT_FALSE(ResetLogin(client.exchange, client.store, server.updateUrl()));
            ASSERT_EQ(client.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
            EXPECT_EQ(login, "kept");
            EXPECT_EQ(password, "pair");
        }
        EXPECT_EQ(client.frontend.statuses.last(), u"Ошибка при получении данных с сервера"_s);
    }
}

namespace {

// A certificate for 127.0.0.1 made for one test: its files in `dir`.
bool makeCertificate(const QTemporaryDir &dir, QString &cert, QString &key)
{
    cert = dir.filePath(u"cert.pem"_s);
    key = dir.filePath(u"key.pem"_s);
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                                 u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                                 u"-keyout"_s, key, u"-out"_s, cert});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

QString portOf(const SimulatedServer &server)
{
    return server.base().section(u':', -1);
}

} // namespace

TEST(ExchangeServer, HttpsChecksTheCertificate)
{
    QTemporaryDir dir;
    QString cert;
    QString key;
    ASSERT_TRUE(makeCertificate(dir, cert, key));

    SimulatedServer server({}, {u"--tls"_s, cert, key});
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.base().startsWith(u"https://"_s));
    {
        SCOPED_TRACE("a certificate nobody vouches for is refused, and the box says why");
        Client client;
        EXPECT_FALSE(client.exchange.ProbeServer(server.updateUrl()));
        ASSERT_EQ(client.frontend.boxes.size(), 1);
        EXPECT_TRUE(client.frontend.boxes[0].text.startsWith(
            u"Не удалось подключиться.\nВозможно отсутствует связь с сервером.\n\nСертификат сервера не принят: "_s))
            << client.frontend.boxes[0].text.toStdString();
        EXPECT_TRUE(server.journal().isEmpty());
    }
    {
        SCOPED_TRACE("the same server trusted: the exchange runs over https");
        Client client(CurlHttpTransport::kDefaultStallTimeoutMs, cert);
        EXPECT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
        QString answer;
        EXPECT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
        EXPECT_EQ(SplitAnswer(answer).size(), 2);
        EXPECT_TRUE(client.frontend.boxes.isEmpty());

        // Trusted, but made out for 127.0.0.1: reached as "localhost" it is
        // refused all the same.
        Client other(CurlHttpTransport::kDefaultStallTimeoutMs, cert);
        QString byName = server.updateUrl();
        byName.replace(u"//127.0.0.1:"_s, u"//localhost:"_s);
        EXPECT_FALSE(other.exchange.ProbeServer(byName));
        ASSERT_EQ(other.frontend.boxes.size(), 1);
        EXPECT_TRUE(other.frontend.boxes[0].text.contains(u"Сертификат сервера не принят: "_s))
            << other.frontend.boxes[0].text.toStdString();
    }
}

// The login and password travel in the body of every post: no redirect takes
// a body to another origin than the configured server's, nor from https down
// to http. The probe (a GET, nothing of the account in it) may follow to
// another server.
TEST(ExchangeServer, RedirectsKeepTheAccountOnTheConfiguredServer)
{
    SimulatedServer other;
    ASSERT_TRUE(other.ready());
    const QString away = u"elsewhere=%1"_s.arg(portOf(other));
    {
        SCOPED_TRACE("a post redirected to another port");
        SimulatedServer server({away + u"@post"_s});
        ASSERT_TRUE(server.ready());
        Client client;
        ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
        QString answer;
        EXPECT_FALSE(client.exchange.PostRequest(server.updateUrl(), "i=user;p=secret;v=0", answer));
        EXPECT_EQ(client.frontend.errorReports,
                  QStringList{u"Сервер перенаправил запрос на другой сервер (127.0.0.1:%1); данные не отправлены."_s.arg(
                      portOf(other))});
        const QList<QJsonObject> journal = server.waitForJournal(2);
        ASSERT_EQ(journal.size(), 2);
        EXPECT_EQ(journal[1].value(u"status"_s).toInt(), 302);
        EXPECT_TRUE(other.journal().isEmpty());
    }
    {
        // Another host on the very port of the configured server: an origin
        // is the host and the port, not the port alone. On 127.0.0.2 a
        // second server listens, which would take the body; "localhost" is
        // this one again by another name, asked nothing more either.
        SimulatedServer server({u"elsewhere-host=127.0.0.2@post"_s});
        ASSERT_TRUE(server.ready());
        SimulatedServer sameSecond({u"elsewhere-host=localhost@post"_s});
        ASSERT_TRUE(sameSecond.ready());
        for (SimulatedServer *configured : {&server, &sameSecond}) {
            const bool toSecondAddress = configured == &server;
            SCOPED_TRACE(toSecondAddress ? "a post redirected to 127.0.0.2, same port"
                                         : "a post redirected to localhost, same port");
            SimulatedServer neighbour({}, {u"--listen"_s, u"127.0.0.2"_s, u"--port"_s, portOf(*configured)});
            ASSERT_TRUE(neighbour.ready()) << "127.0.0.2 on the same port";
            Client client;
            ASSERT_TRUE(client.exchange.ProbeServer(configured->updateUrl()));
            QString answer;
            EXPECT_FALSE(client.exchange.PostRequest(configured->updateUrl(), "i=user;p=secret;v=0", answer));
            EXPECT_EQ(client.frontend.errorReports,
                      QStringList{u"Сервер перенаправил запрос на другой сервер (%1:%2); данные не отправлены."_s.arg(
                          toSecondAddress ? u"127.0.0.2"_s : u"localhost"_s, portOf(*configured))});
            const QList<QJsonObject> journal = configured->waitForJournal(2);
            ASSERT_EQ(journal.size(), 2) << "nothing followed the redirect";
            EXPECT_EQ(journal[1].value(u"status"_s).toInt(), 302);
            EXPECT_TRUE(neighbour.journal().isEmpty());
        }
    }
    {
        SCOPED_TRACE("the probe may follow");
        SimulatedServer server({away + u"@probe"_s});
        ASSERT_TRUE(server.ready());
        Client client;
        EXPECT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
        const QList<QJsonObject> followed = other.waitForJournal(1);
        ASSERT_EQ(followed.size(), 1);
        EXPECT_EQ(followed[0].value(u"method"_s).toString(), u"GET"_s);
        EXPECT_TRUE(followed[0].value(u"body"_s).toString().isEmpty());
    }

    QTemporaryDir dir;
    QString cert;
    QString key;
    ASSERT_TRUE(makeCertificate(dir, cert, key));
    SimulatedServer plain;
    ASSERT_TRUE(plain.ready());
    SimulatedServer secure({u"elsewhere=%1@post"_s.arg(portOf(plain))}, {u"--tls"_s, cert, key});
    ASSERT_TRUE(secure.ready());
    {
        SCOPED_TRACE("https down to http");
        Client client(CurlHttpTransport::kDefaultStallTimeoutMs, cert);
        ASSERT_TRUE(client.exchange.ProbeServer(secure.updateUrl()));
        QString answer;
        EXPECT_FALSE(client.exchange.PostRequest(secure.updateUrl(), "v=5", answer));
        EXPECT_EQ(client.frontend.errorReports,
                  QStringList{u"Сервер перенаправил с защищённого адреса на незащищённый: http://127.0.0.1:%1/lib/update_base/index.php"_s
                                  .arg(portOf(plain))});
        EXPECT_TRUE(plain.journal().isEmpty());
    }
}

// 303 See Other is the one redirect that turns a post into a GET: the body
// (the account, a message) is not sent again, to the same server or any.
TEST(ExchangeServer, SeeOtherIsFollowedByAGetWithoutTheBody)
{
    SimulatedServer server({u"see-other@post"_s});
    ASSERT_TRUE(server.ready());
    CurlHttpTransport transport;
    const HttpReply reply =
        transport.post(server.updateUrl(), formBody("i=user;p=secret;v=0"), Exchange::kTextAnswerCap, {});
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.body, "OK") << "the script's answer to a GET";
    const QList<QJsonObject> journal = server.waitForJournal(2);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[0].value(u"method"_s).toString(), u"POST"_s);
    EXPECT_EQ(journal[0].value(u"status"_s).toInt(), 303);
    EXPECT_EQ(journal[1].value(u"method"_s).toString(), u"GET"_s);
    EXPECT_EQ(journal[1].value(u"path"_s).toString(), u"/lib/update_base/index.php"_s);
    EXPECT_TRUE(journal[1].value(u"body"_s).toString().isEmpty());
}

// An image of exactly the largest size the detector takes is taken however
// the server sends it; one byte more is refused however it is sent.
TEST(ExchangeServer, ImageOfTheLimitIsTakenCompressedOrNot)
{
    const QByteArray limit = image(update::kMaximumImageSize);
    const QByteArray over = image(update::kMaximumImageSize + 1);
    for (const QString &coding : {QString(), u"gzip"_s, u"deflate"_s, u"raw-deflate"_s, u"gzip-members"_s}) {
        SCOPED_TRACE(coding.isEmpty() ? "plain" : coding.toStdString());
        SimulatedServer server(coding.isEmpty() ? QStringList() : QStringList{coding + u"@v1"_s});
        ASSERT_TRUE(server.ready());
        Client client;
        QByteArray login;
        QByteArray password;
        ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
        for (const QByteArray *served : {&limit, &over}) {
            const bool fits = served == &limit;
            SCOPED_TRACE(fits ? "the limit" : "one byte more");
            server.setContent(u"default"_s, "database", "15122016", *served);
            client.frontend.errorReports.clear();
            QByteArray bytes;
            bool tooLarge = false;
            const bool ok = client.exchange.PostRequest(
                server.updateUrl(), databaseDownloadLine(identity(), login, password), bytes,
                update::kMaximumImageSize, &tooLarge);
            EXPECT_EQ(ok, fits) << client.frontend.errorReports.join(u' ').toStdString();
            EXPECT_EQ(tooLarge, !fits);
            if (fits) {
                EXPECT_TRUE(bytes == limit) << "the image whole";
            }
        }
    }
}

namespace {

// Sets (or, with nullptr, removes) environment variables for one scope and
// puts the old values back after it.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const std::vector<std::pair<const char *, const char *>> &values)
    {
        for (const auto &[name, value] : values) {
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const Saved &saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

} // namespace

TEST(CurlTransport, ServerThatTricklesIsEnded)
{
    // A byte every 50 ms never goes quiet long enough to stall, but is far
    // below 1024 bytes in a window of half a second.
    SimulatedServer server({u"trickle=50@v1"_s});
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "1", image(5000));
    RecordingFrontend frontend;
    Exchange exchange(frontend, std::make_unique<CurlHttpTransport>(CurlHttpTransport::kDefaultStallTimeoutMs,
                                                                    QString(), 500, 1024));
    QTemporaryDir dir;
    AccountStore::Options options;
    options.settingsPath = dir.filePath(u"User.ini"_s);
    options.keys.useKeychain = false;
    options.keys.keyFilePath = dir.filePath(u"seal.key"_s);
    AccountStore store(options);
    QByteArray login;
    QByteArray password;
    ASSERT_TRUE(EnsureCredentials(exchange, store, server.updateUrl(), login, password));
    QByteArray bytes;
    EXPECT_FALSE(exchange.PostRequest(server.updateUrl(), databaseDownloadLine(identity(), login, password), bytes,
                                      kImageCap));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(frontend.errorReports,
              QStringList{u"Сервер передаёт данные слишком медленно (меньше 1024 байт за 0.5 с)."_s});
}

// The slow rule's window moves on: a server that starts fast and then
// trickles is ended once a later window falls short, however much the
// first one brought.
TEST(CurlTransport, ServerThatStartsFastThenTricklesIsEnded)
{
    // 8 KiB at once, then a byte every 50 ms: 20 bytes a second, far below
    // 1024 a second. Taken whole it would last 10 s more.
    SimulatedServer server({u"trickle=50@v1"_s, u"burst=8192@v1"_s});
    ASSERT_TRUE(server.ready());
    server.setContent(u"default"_s, "database", "1", image(8192 + 200));
    RecordingFrontend frontend;
    qint64 received = 0;
    auto transport = std::make_unique<CurlHttpTransport>(CurlHttpTransport::kDefaultStallTimeoutMs, QString(), 1000, 1024);
    CurlHttpTransport *curl = transport.get();
    Exchange exchange(frontend, std::move(transport));
    QTemporaryDir dir;
    AccountStore store(test::accountStoreOptions(dir.path()));
    QByteArray login;
    QByteArray password;
    ASSERT_TRUE(EnsureCredentials(exchange, store, server.updateUrl(), login, password));
    const HttpReply reply = curl->post(server.updateUrl(), formBody(databaseDownloadLine(identity(), login, password)),
                                       kImageCap, {{}, [&received](qint64 bytes, qint64) { received = bytes; }});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(reply.error, u"Сервер передаёт данные слишком медленно (меньше 1024 байт за 1 с)."_s);
    EXPECT_GE(received, 8192) << "the fast start came in before the trickle was ended";
    EXPECT_LT(received, 8192 + 200);
}

TEST(CurlTransport, WaitHookCancelsAtOnce)
{
    SimulatedServer server({u"slow=5000@post"_s});
    ASSERT_TRUE(server.ready());
    CurlHttpTransport transport;
    int slices = 0;
    transport.setWaitSlice([&slices] { return ++slices < 4; });
    const HttpReply cancelled = transport.post(server.updateUrl(), formBody("v=5"), Exchange::kTextAnswerCap, {});
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.error, u"Операция отменена."_s);
    EXPECT_TRUE(cancelled.body.isEmpty());
    // Given up on the slice that said no: no further slice was asked for.
    EXPECT_EQ(slices, 4);

    // The transport is free for the next request.
    transport.setWaitSlice({});
    const HttpReply probe = transport.get(server.updateUrl(), Exchange::kProbeAnswerCap, {});
    EXPECT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_FALSE(probe.cancelled);
}

// A stop that came before the request (the hook says no from its first
// call): nothing goes out, however fast the server would have answered.
TEST(CurlTransport, StopBeforeTheRequestSendsNothing)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    CurlHttpTransport transport;
    transport.setWaitSlice([] { return false; });
    const HttpReply stopped = transport.post(server.updateUrl(), formBody("v=5"), Exchange::kTextAnswerCap, {});
    EXPECT_TRUE(stopped.cancelled);
    transport.setWaitSlice({});
    EXPECT_TRUE(transport.get(server.updateUrl(), Exchange::kProbeAnswerCap, {}).ok);
    const QList<QJsonObject> journal = server.waitForJournal(1);
    ASSERT_EQ(journal.size(), 1) << "only the probe after it";
    EXPECT_EQ(journal.first().value(u"kind"_s).toString(), u"probe"_s);
}

TEST(CurlTransport, ProxiesFromTheEnvironment)
{
    // Nobody listens on 127.0.0.1:1, so a request that goes to the proxy
    // fails there, libcurl's words naming the proxy (no name is looked up:
    // the proxy would do that); one that goes direct reaches the server
    // (loopback) or is refused by this machine at 0.0.0.0:1, naming the
    // server. Nothing leaves the machine.
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    QString byName = server.updateUrl();
    byName.replace(u"//127.0.0.1:"_s, u"//localhost:"_s);
    const QString proxyRefused = u"127.0.0.1 port 1 "_s;
    const QString directRefused = u"0.0.0.0 port 1 "_s;
    const QString direct = u"http://0.0.0.0:1/x"_s;
    const char *const closed = "http://127.0.0.1:1";
    using Variables = std::vector<std::pair<const char *, const char *>>;
    struct Row
    {
        const char *name;
        Variables set; // every other proxy variable is unset
        QString url;
        QString error; // empty: the answer comes
    } rows[] = {
        {"loopback address never proxied", {{"http_proxy", closed}, {"all_proxy", closed}}, server.updateUrl(), {}},
        {"localhost never proxied", {{"http_proxy", closed}, {"all_proxy", closed}}, byName, {}},
        {"http_proxy", {{"http_proxy", closed}}, u"http://update.invalid/x"_s, proxyRefused},
        {"https_proxy without a scheme", {{"https_proxy", "127.0.0.1:1"}}, u"https://update.invalid/x"_s,
         proxyRefused},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", closed}}, u"https://update.invalid/x"_s, proxyRefused},
        {"proxy with credentials", {{"http_proxy", "http://user:secret@127.0.0.1:1"}}, u"http://update.invalid/x"_s,
         proxyRefused},
        {"all_proxy over socks", {{"all_proxy", "socks5h://127.0.0.1:1"}}, u"http://update.invalid/x"_s,
         proxyRefused},
        {"the same without no_proxy", {{"http_proxy", closed}}, direct, proxyRefused},
        {"no_proxy host", {{"http_proxy", closed}, {"no_proxy", "0.0.0.0"}}, direct, directRefused},
        {"NO_PROXY list", {{"http_proxy", closed}, {"NO_PROXY", "example.org, 0.0.0.0"}}, direct, directRefused},
        {"no_proxy everything", {{"http_proxy", closed}, {"no_proxy", "*"}}, direct, directRefused},
        {"address inside a no_proxy range", {{"http_proxy", closed}, {"no_proxy", "0.0.0.0/8"}}, direct,
         directRefused},
        {"no_proxy for another domain", {{"http_proxy", closed}, {"no_proxy", "xupdate.invalid"}},
         u"http://update.invalid/x"_s, proxyRefused},
        {"address outside a no_proxy range", {{"http_proxy", closed}, {"no_proxy", "10.0.0.0/8"}},
         u"http://192.0.2.1/x"_s, proxyRefused},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Variables variables;
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            variables.emplace_back(name, nullptr);
        for (const auto &[name, value] : row.set)
            for (auto &variable : variables)
                if (std::strcmp(variable.first, name) == 0)
                    variable.second = value;
        const ScopedEnvironment environment(variables);
        CurlHttpTransport transport;
        const HttpReply reply = transport.get(row.url, Exchange::kProbeAnswerCap, {});
        if (row.error.isEmpty()) {
            EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        } else {
            EXPECT_FALSE(reply.ok);
            EXPECT_TRUE(reply.error.startsWith(u"Соединение не установлено: "_s)) << reply.error.toStdString();
            EXPECT_TRUE(reply.error.contains(row.error)) << reply.error.toStdString();
        }
    }
}

// The probe's failure box names the proxy's own reason where the environment
// names a proxy: one that refuses the connection (libcurl's words name its
// address), and one that answers the tunnel request with an error (here the
// reference server, which is no proxy, stands in for one).
TEST(CurlTransport, ProbeBoxGivesTheProxysReason)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    const QByteArray answering = (u"http://"_s + QUrl(server.base()).authority()).toLatin1();
    struct Row
    {
        const char *name;
        const char *proxy;
        QString reason;
    } rows[] = {
        {"refuses the connection", "http://127.0.0.1:1", u"Соединение не установлено: Failed to connect to 127.0.0.1 port 1 "_s},
        {"refuses the tunnel", answering.constData(), u"Прокси-сервер отказал в соединении: HTTP"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<const char *, const char *>> variables;
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            variables.emplace_back(name, nullptr);
        for (auto &variable : variables)
            if (std::strcmp(variable.first, "https_proxy") == 0)
                variable.second = row.proxy;
        const ScopedEnvironment environment(variables);
        RecordingFrontend frontend;
        Exchange exchange(frontend, std::make_unique<CurlHttpTransport>());
        // No name is looked up here: the proxy would do that.
        EXPECT_FALSE(exchange.ProbeServer(u"https://update.invalid/lib/update_base/index.php"_s));
        ASSERT_EQ(frontend.boxes.size(), 1);
        EXPECT_TRUE(frontend.boxes[0].text.startsWith(connectionFailureBoxText())) << frontend.boxes[0].text.toStdString();
        EXPECT_TRUE(frontend.boxes[0].text.contains(row.reason)) << frontend.boxes[0].text.toStdString();
    }
}

// Answers that the reference server cannot send: one connection on
// 127.0.0.1 answered with the given bytes, whatever was asked.
class CannedServer
{
public:
    // headByteMs: the answer's head (up to its blank line) is sent a byte
    // at a time, this many milliseconds apart.
    explicit CannedServer(QByteArray answer, int headByteMs = 0)
        : m_answer(std::move(answer))
        , m_headByteMs(headByteMs)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            // The request's head, then the answer whole.
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, qsizetype(got));
            }
            qsizetype at = 0;
            if (m_headByteMs > 0) {
                const qsizetype head = m_answer.indexOf("\r\n\r\n") + 4;
                for (; at < head; ++at) {
                    (void)!::send(connection, m_answer.constData() + at, 1, MSG_NOSIGNAL);
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_headByteMs));
                }
            }
            (void)!::send(connection, m_answer.constData() + at, size_t(m_answer.size() - at), MSG_NOSIGNAL);
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        });
    }
    ~CannedServer()
    {
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    QString url() const { return u"http://127.0.0.1:%1/lib/update_base/index.php"_s.arg(m_port); }

private:
    QByteArray m_answer;
    int m_headByteMs = 0;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// A chunked answer with a Content-Length beside it: the chunks frame the
// body (RFC 9112), the length is not taken for a cut answer.
TEST(CurlTransport, ChunkedFramingWinsOverALengthBesideIt)
{
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    CurlHttpTransport transport;
    const HttpReply reply = transport.get(server.url(), Exchange::kProbeAnswerCap, {});
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.body, "hello world");
}

// A head that comes a byte at a time is slow, not silent: with a stall
// limit far shorter than one of its lines takes, the answer still comes.
// (The limit is still ten times the pause between two bytes, so that a
// machine busy with other work does not make a pause look like silence.)
TEST(CurlTransport, HeadSentAByteAtATimeIsNotSilence)
{
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", 50);
    CurlHttpTransport transport(500); // one header line takes over 800 ms
    const HttpReply reply = transport.get(server.url(), Exchange::kProbeAnswerCap, {});
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.body, "ok");
}
