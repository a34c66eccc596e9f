// The curl transport's own rules: slow servers, cancelling, proxies from the
// environment, and answers only a canned server on loopback sends.
#include "AccountOptions.h"
#include "ExchangeSamples.h"
#include "RecordingFrontend.h"
#include "SimulatedServer.h"

#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/CurlHttpTransport.h"
#include "update/UpdateProtocol.h"

#include <QTemporaryDir>
#include <QUrl>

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
using namespace corvane::test;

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
