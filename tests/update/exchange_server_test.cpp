// The exchange over real HTTP against corvane-update-server on loopback:
// headers, cookies, connections, redirects, compressed and cut answers,
// error statuses, the account step and the reset.
#include "AccountOptions.h"
#include "ExchangeSamples.h"
#include "RecordingFrontend.h"
#include "SimulatedServer.h"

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

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// Everything one test needs on the program's side, built fresh so that counts of boxes, reports
// and statuses start at zero. The exchange gets a real curl transport and talks to the recording
// front end, while the store keeps its account under a temporary directory. The tests drive the
// exchange against a SimulatedServer, then compare what the front end recorded with the server's
// journal.
struct Client
{
    // A short stall timeout lets a test outwait a silent server quickly, and a certificate file
    // makes the transport trust a server it would otherwise refuse. breathing() runs here before
    // exchange exists, which is fine because it only stores a callback that looks at frontend.
    explicit Client(int stallTimeoutMs = CurlHttpTransport::kDefaultStallTimeoutMs, const QString &caFile = {})
        : exchange(frontend, breathing(std::make_unique<CurlHttpTransport>(stallTimeoutMs, caFile)))
    {
    }
    // The front end pumped while a request waits, as the session's wait does.
    std::unique_ptr<HttpTransport> breathing(std::unique_ptr<HttpTransport> transport)
    {
        // The callback holds `this`, so the transport is tied to this very object: a Client has to
        // stay where it was built for as long as a request may run.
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

    // The order of these members matters. frontend comes before exchange because the exchange is
    // constructed with it and the transport's callback pumps it; members are destroyed in reverse,
    // so frontend also goes last of the two.
    RecordingFrontend frontend;
    Exchange exchange;
    QTemporaryDir dir;
    // storeOptions() reads dir.path(), so dir has to be declared above; the other way round the
    // store would be given the path of an object not yet constructed.
    AccountStore store{storeOptions()};
};

// An entry without headers gives an empty object, so a lookup on the result yields an empty string
// and fails the comparison instead of crashing the test.
QJsonObject headersOf(const QJsonObject &entry)
{
    return entry.value(u"headers"_s).toObject();
}

} // namespace

// Four requests go out in a fixed order (probe, post, post, probe), and the checks below address
// the journal by that order.
TEST(ExchangeServer, ExactHeadersCookieAndFreshConnections)
{
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    Client client;
    // Dropping a connection before there is one has to be harmless: the probe that follows must
    // still succeed.
    client.exchange.dropConnection();
    ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));
    QString answer;
    ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
    client.exchange.dropConnection();
    ASSERT_TRUE(client.exchange.PostRequest(server.updateUrl(), "v=5", answer));
    client.exchange.dropConnection();
    // A later operation on the same exchange still sends the cookie.
    ASSERT_TRUE(client.exchange.ProbeServer(server.updateUrl()));

    // The wait takes in entries the server has yet to write when the client already has its
    // answer. The size is asserted, not merely expected, because journal[0] to journal[3] are read
    // below.
    const QList<QJsonObject> journal = server.waitForJournal(4);
    ASSERT_EQ(journal.size(), 4);
    for (const QJsonObject &entry : journal) {
        SCOPED_TRACE(entry.value(u"kind"_s).toString().toStdString());
        const QJsonObject headers = headersOf(entry);
        // The expected values come from the program's own table, so this proves that the whole
        // table is sent with each request, not that its contents are right. The next test pins the
        // bytes.
        for (const HttpHeader &header : requestHeaders())
            EXPECT_EQ(headers.value(QString::fromLatin1(header.name)).toString(), QString::fromLatin1(header.value))
                << header.name.toStdString();
        EXPECT_FALSE(headers.contains(u"Authorization"_s));
    }
    EXPECT_EQ(journal[0].value(u"method"_s).toString(), u"GET"_s);
    EXPECT_EQ(journal[1].value(u"body"_s).toString(), u"v=5"_s);
    // The first request has no cookie to send yet. The server's first answer sets it, and entries
    // 1 to 3 carry it although the connection was dropped in between, so the cookie must not be
    // kept with the connection.
    EXPECT_TRUE(journal[0].value(u"cookies"_s).toString().isEmpty());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(journal[i].value(u"cookies"_s).toString().startsWith(u"CORVANESESSID="_s)) << i;
    // Every request on a connection of its own.
    QSet<int> connections;
    for (const QJsonObject &entry : journal)
        connections.insert(entry.value(u"connection"_s).toInt());
    // Nothing drops the connection between the first probe and the first post, yet four different
    // numbers are expected for four requests. A request therefore may not reuse an open connection
    // even when dropConnection() was not called.
    EXPECT_EQ(connections.size(), 4);
    EXPECT_TRUE(client.frontend.errorReports.isEmpty());
}

// The header lines as this program has always sent them, written out here
// rather than taken from its own table: a changed byte in any of them (a
// server may key on the agent or the charset) is caught.
TEST(ExchangeServer, HeaderLinesAreSentByteForByte)
{
    // Accept and User-Agent are each split over two literals that the compiler joins; only a comma
    // ends an entry, so a lost comma would silently merge two headers into one.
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
    // One GET and one POST, since both are expected to carry the full set, Content-Type included,
    // even though the probe has no body.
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

// Both sides of the limit are tried: ten redirects are followed to the end, while the eleventh
// makes the probe fail with a single box.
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
            // Each operation leaves one entry for each redirect and one for the final answer: with
            // 10 hops that is 11 for the probe and 11 for the post, 22 in all.
            ASSERT_EQ(journal.size(), 2 * (hops + 1));
            // The last entry is the post's final hop, so finding the body there shows that it
            // survived all ten redirects.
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

// Each row sends the same image through one kind of delivery. The result is either the bytes the
// server meant to send or a failure with an empty buffer; a partly received or partly decoded
// image must never reach the caller.
TEST(ExchangeServer, DownloadsWholeOrNotAtAll)
{
    const QByteArray db = image(200000);
    struct Row
    {
        // The faults are confined to the download with "@v1". The probe and the account step
        // before it have to succeed in the failing rows too, otherwise the row would stop there
        // and say nothing about the download.
        QStringList faults;
        bool ok;
        // Length expected in the caller's buffer afterwards: the whole image, the 1000 bytes of
        // the short answer, or 0 for a failure.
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
        // The new store is empty, so this asks the server for an account and leaves the pair that
        // the download line needs.
        ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
        // The buffer starts out filled so that a failed download is caught if it leaves old
        // contents behind: size 0 is only reached when PostRequest clears it.
        QByteArray bytes = "stale";
        const bool ok = client.exchange.PostRequest(server.updateUrl(), databaseDownloadLine(identity(), login, password),
                                                    bytes, kImageCap);
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(bytes.size(), row.size);
        if (row.ok) {
            // left() covers the short row as well: it compares with the first 1000 bytes there and
            // with the full 200000 in the other good rows.
            EXPECT_EQ(bytes, db.left(row.size));
            EXPECT_TRUE(client.frontend.errorReports.isEmpty());
            EXPECT_EQ(client.frontend.progressMaximum, 60);
            EXPECT_GT(client.frontend.progressPosition, 0);
        } else {
            // A failed post is told once, through the error report and not the connection box. The
            // size is asserted because the first element is read next.
            ASSERT_EQ(client.frontend.errorReports.size(), 1);
            EXPECT_FALSE(client.frontend.errorReports[0].isEmpty());
            EXPECT_TRUE(client.frontend.boxes.isEmpty());
        }
    }
}

// Failures take two routes to the user: a failed probe shows the connection box and a status line,
// a failed post makes an error report. Each block has its own server and clients, so nothing
// recorded in one can satisfy the checks of another.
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
        // The report is compared as a whole list, so a second report fails as surely as a wrong
        // text. The text is the server's status line.
        EXPECT_EQ(client.frontend.errorReports, QStringList{u"HTTP/1.1 503 Service Unavailable"_s});
        EXPECT_TRUE(client.frontend.boxes.isEmpty());
    }
    {
        SCOPED_TRACE("error status on the probe; an empty address; nobody listening");
        SimulatedServer server({u"status=500@probe"_s});
        ASSERT_TRUE(server.ready());
        // Three different causes, a 500 answer, no address at all and a port where the connection
        // is refused, must look the same to the user. A new client for each address keeps the
        // expected count at one box.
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
        // The client gives up after 300 ms of silence while the server holds its answer for 5000
        // ms, so the request can only end by the stall timeout.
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
        // The image is 100000 bytes and the cap 50000. The answer is refused, not trimmed: the
        // buffer must end empty, not hold the first 50000 bytes.
        EXPECT_FALSE(client.exchange.PostRequest(server.updateUrl(), databaseDownloadLine(identity(), login, password),
                                                 bytes, 50000));
        EXPECT_TRUE(bytes.isEmpty());
        EXPECT_EQ(client.frontend.errorReports.size(), 1);
    }
}

// Follows one account through its life on a single client: created, used again from the store,
// then replaced. The journal at the end proves which of these steps really reached the server.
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
    // The equal pair alone would not show where it came from. The list of kinds below has a single
    // v5, which proves that this call was answered from the store.
    ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login2, password2));
    EXPECT_EQ(login2, login);
    EXPECT_EQ(password2, password);

    // Reset: the stored pair with v=6; the server's new pair is stored.
    client.frontend.answerYes = true;
    // ResetLogin probes the server by itself, which accounts for the second "probe" in the
    // journal, and takes the old pair from the store, since it is passed neither login nor
    // password.
    ASSERT_TRUE(ResetLogin(client.exchange, client.store, server.updateUrl()));
    QByteArray login3;
    QByteArray password3;
    QString readError;
    // ResetLogin returns only success or failure, so the new pair is read back from the store;
    // that also proves it was written.
    ASSERT_EQ(client.store.ReadCredentials(login3, password3, readError), AccountStore::ReadResult::Read);
    EXPECT_NE(login3, login);
    // Store and server have to agree after a reset: the server knows the stored login and no
    // longer knows the old one. If only one side changed, the next exchange would be turned away.
    EXPECT_TRUE(server.accounts().contains(QString::fromLatin1(login3)));
    EXPECT_FALSE(server.accounts().contains(QString::fromLatin1(login)));

    QStringList kinds;
    const QList<QJsonObject> journal = server.journal();
    for (const QJsonObject &entry : journal)
        kinds.append(entry.value(u"kind"_s).toString());
    // The whole sequence is compared, so an extra request fails the test as well as a missing one.
    // It also guards journal[4] below as the v6 entry.
    EXPECT_EQ(kinds, (QStringList{u"probe"_s, u"v5"_s, u"v0"_s, u"probe"_s, u"v6"_s}));
    // The reset has to name the account being replaced, so this line carries the first pair, not
    // the one that came back.
    EXPECT_EQ(journal[4].value(u"line"_s).toString(),
              u"i=%1;p=%2;v=6"_s.arg(QString::fromLatin1(login), QString::fromLatin1(password)));
    EXPECT_EQ(client.frontend.statuses.last(), u"Логин и пароль изменены"_s);
}

// An error answer must leave the store as it was: still without an account when the first one was
// asked for, still with the old pair when a reset was.
TEST(ExchangeServer, ErrorAccountAnswerStoresNothing)
{
    for (const char *fault : {"error@v5", "error@v6"}) {
        SCOPED_TRACE(fault);
        SimulatedServer server({QString::fromLatin1(fault)});
        ASSERT_TRUE(server.ready());
        Client client;
        QString error;
        if (QByteArray(fault) == "error@v6") {
            // A reset needs a stored pair to send. These values are recognisable, so the checks
            // below can tell that this very pair survived and was not overwritten by something
            // from the answer.
            ASSERT_TRUE(client.store.WriteCredentials("kept", "pair", error));
        }
        client.frontend.answerYes = true;
        QByteArray login;
        QByteArray password;
        if (QByteArray(fault) == "error@v5") {
            EXPECT_FALSE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
            // The read must report NoAccount, not an empty pair: an empty pair written to the
            // store would look like an account on the next run.
            EXPECT_EQ(client.store.ReadCredentials(login, password, error), AccountStore::ReadResult::NoAccount);
        } else {
            EXPECT_FALSE(ResetLogin(client.exchange, client.store, server.updateUrl()));
            ASSERT_EQ(client.store.ReadCredentials(login, password, error), AccountStore::ReadResult::Read);
            EXPECT_EQ(login, "kept");
            EXPECT_EQ(password, "pair");
        }
        // Both paths end on the same message, and it has to be the last one, so no later status
        // may cover it.
        EXPECT_EQ(client.frontend.statuses.last(), u"Ошибка при получении данных с сервера"_s);
    }
}

namespace {

// A certificate for 127.0.0.1 made for one test: its files in `dir`.
bool makeCertificate(const QTemporaryDir &dir, QString &cert, QString &key)
{
    cert = dir.filePath(u"cert.pem"_s);
    key = dir.filePath(u"key.pem"_s);
    // The certificate is self-signed, so the same file can serve as the server's certificate and
    // as the authority a client trusts. -nodes leaves the key without a passphrase, which nobody
    // could type during a test. The address goes into subjectAltName because that is where an IP
    // address is matched.
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                                 u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                                 u"-keyout"_s, key, u"-out"_s, cert});
    // waitForFinished() is also false when openssl could not be started or ran past a minute; the
    // exit code means something only after it returned true.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

QString portOf(const SimulatedServer &server)
{
    return server.base().section(u':', -1);
}

} // namespace

// One TLS server meets three clients: one that does not know its certificate, one that trusts it,
// and one that trusts it but uses another host name. Only the second may get through.
TEST(ExchangeServer, HttpsChecksTheCertificate)
{
    // The directory must outlive the clients below, as the trusting ones are given cert.pem from
    // it; it is deleted when this object goes.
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
        // The refusal comes during the handshake, before any HTTP is sent, so the server has no
        // request to record.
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
        // The pattern starts at the slashes and ends at the colon, so scheme, port and path stay
        // as they were and the host name is the only difference from the probe that succeeded.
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
    // Shared by the first and third blocks, whose order matters: the first expects this journal to
    // be empty, and the third puts a GET into it.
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
        // Exactly two entries, the probe and the post answered with 302: the configured server saw
        // the body once and nothing was tried again.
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
            // In the localhost case a followed redirect would come back to this same server and
            // show up as a third entry, so the count is what catches it there.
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
        // One entry, the redirected probe, also confirms that the refused post of the first block
        // never arrived late.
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
    // This server speaks TLS but redirects posts to the plain one, so the target differs from it
    // in scheme and in port.
    SimulatedServer secure({u"elsewhere=%1@post"_s.arg(portOf(plain))}, {u"--tls"_s, cert, key});
    ASSERT_TRUE(secure.ready());
    {
        SCOPED_TRACE("https down to http");
        Client client(CurlHttpTransport::kDefaultStallTimeoutMs, cert);
        ASSERT_TRUE(client.exchange.ProbeServer(secure.updateUrl()));
        QString answer;
        EXPECT_FALSE(client.exchange.PostRequest(secure.updateUrl(), "v=5", answer));
        // Both the port and the scheme are wrong here, and the message expected is the one about
        // the scheme, so that check has to come before the one for another server. It applies to a
        // post without account data too: the body is only "v=5".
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
    // The transport is used without an Exchange around it, so the reply's own body and error text
    // can be checked directly.
    CurlHttpTransport transport;
    const HttpReply reply =
        transport.post(server.updateUrl(), formBody("i=user;p=secret;v=0"), Exchange::kTextAnswerCap, {});
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.body, "OK") << "the script's answer to a GET";
    const QList<QJsonObject> journal = server.waitForJournal(2);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[0].value(u"method"_s).toString(), u"POST"_s);
    EXPECT_EQ(journal[0].value(u"status"_s).toInt(), 303);
    // The change of method and the empty body belong together: a GET that still carried the body
    // would hand over the account a second time.
    EXPECT_EQ(journal[1].value(u"method"_s).toString(), u"GET"_s);
    EXPECT_EQ(journal[1].value(u"path"_s).toString(), u"/lib/update_base/index.php"_s);
    EXPECT_TRUE(journal[1].value(u"body"_s).toString().isEmpty());
}

// An image of exactly the largest size the detector takes is taken however
// the server sends it; one byte more is refused however it is sent.
TEST(ExchangeServer, ImageOfTheLimitIsTakenCompressedOrNot)
{
    // The two images differ by a single byte in length, so an off-by-one in the size check, in
    // either direction, fails one of the two passes.
    const QByteArray limit = image(update::kMaximumImageSize);
    const QByteArray over = image(update::kMaximumImageSize + 1);
    // The limit applies to the image after decoding. How many bytes travel differs from coding to
    // coding, yet the outcome must be the same in each.
    for (const QString &coding : {QString(), u"gzip"_s, u"deflate"_s, u"raw-deflate"_s, u"gzip-members"_s}) {
        SCOPED_TRACE(coding.isEmpty() ? "plain" : coding.toStdString());
        SimulatedServer server(coding.isEmpty() ? QStringList() : QStringList{coding + u"@v1"_s});
        ASSERT_TRUE(server.ready());
        Client client;
        QByteArray login;
        QByteArray password;
        // Done once for both images: the account does not depend on the content, which is
        // exchanged below while the server keeps running.
        ASSERT_TRUE(EnsureCredentials(client.exchange, client.store, server.updateUrl(), login, password));
        for (const QByteArray *served : {&limit, &over}) {
            const bool fits = served == &limit;
            SCOPED_TRACE(fits ? "the limit" : "one byte more");
            server.setContent(u"default"_s, "database", "15122016", *served);
            // The client serves both passes, so old reports are removed to keep the text printed
            // on a failure to the transfer at hand.
            client.frontend.errorReports.clear();
            QByteArray bytes;
            bool tooLarge = false;
            const bool ok = client.exchange.PostRequest(
                server.updateUrl(), databaseDownloadLine(identity(), login, password), bytes,
                update::kMaximumImageSize, &tooLarge);
            EXPECT_EQ(ok, fits) << client.frontend.errorReports.join(u' ').toStdString();
            // The flag separates an image over the limit from any other failed download, so it
            // must stay false for the one that fits.
            EXPECT_EQ(tooLarge, !fits);
            if (fits) {
                // Compared inside EXPECT_TRUE because EXPECT_EQ would print both images in full on
                // a mismatch.
                EXPECT_TRUE(bytes == limit) << "the image whole";
            }
        }
    }
}
