// corvane-update-server: the maker's update server on loopback (see --help).
#include "ServerLogic.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <httplib.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace Qt::StringLiterals;
using namespace corvane::server;

namespace {

// Serves both as the route that main() registers and as the target of the redirect faults, so the
// two cannot drift apart.
const char *const kScriptPath = "/lib/update_base/index.php";
// Looked for by name in the client's Cookie header; the value behind it is not compared with
// anything.
const char *const kCookieName = "CORVANESESSID";
const char *const kOctets = "application/octet-stream";

// Set when a signal asks the server to stop: slow answers give up waiting.
std::atomic<bool> g_stopping{false};

// The flush matters for the ready line: standard output is fully buffered when it is a pipe, and a
// parent waiting for the line would otherwise not see it.
void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Passes the size along, so a NUL byte inside the string does not cut it short.
QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// "post" covers every kind but the probe, so it also matches a request such as v=9 that has no
// target name of its own.
bool targets(const Fault &fault, const QString &kind)
{
    if (fault.target == u"any"_s || fault.target == kind)
        return true;
    return fault.target == u"post"_s && kind != u"probe"_s;
}

// Turns one HTTP request into one response and one journal entry, playing the faults that match on
// the way. httplib may call handle() on several threads at once: the object's own members do not
// change after construction, ServerState locks for itself, and the fault list is filled in before
// listening starts and only read afterwards.
class Server
{
public:
    // Keeps a reference, so the state must outlive the server. The scheme is needed for the
    // redirect to another host, whose Location is a full URL.
    Server(ServerState &state, bool tls) : m_state(state), m_scheme(tls ? "https" : "http") {}

    // redirectsLeft is -1 for a request to the script and N for one to /r/N. Redirect faults are
    // settled first and return early, before the state is touched, so a redirected v=5 does not
    // use up an account. After that come the delay, the real answer, changes to its body, the
    // coding and the way it is sent. Each of these ways out writes its own journal entry.
    void handle(const httplib::Request &req, httplib::Response &res, int redirectsLeft)
    {
        const bool isProbe = req.method == "GET";
        const QByteArray rawBody(req.body.data(), qsizetype(req.body.size()));
        // Stays empty for the probe; ServerState::answer() looks at isProbe before it reads any
        // pair.
        DecodedRequest decoded;
        if (!isProbe)
            decoded = decodeRequest(rawBody);
        const QString kind = isProbe ? u"probe"_s : decoded.kind;

        QJsonObject entry;
        entry.insert(u"method"_s, fromStd(req.method));
        entry.insert(u"path"_s, fromStd(req.path));
        QJsonObject headers;
        for (const auto &[name, value] : req.headers) {
            // httplib can file the connection's addresses among the headers under these names.
            // They are left out so that the journal lists what the client sent.
            const QString key = fromStd(name);
            if (key.compare(u"REMOTE_ADDR"_s, Qt::CaseInsensitive) == 0
                || key.compare(u"REMOTE_PORT"_s, Qt::CaseInsensitive) == 0
                || key.compare(u"LOCAL_ADDR"_s, Qt::CaseInsensitive) == 0
                || key.compare(u"LOCAL_PORT"_s, Qt::CaseInsensitive) == 0)
                continue;
            // A JSON object holds a name once, so repeated headers are joined by a line break,
            // which a header value cannot contain: "a=1" and "b=2" become "a=1\nb=2".
            headers.insert(key, headers.contains(key) ? headers.value(key).toString() + u'\n' + fromStd(value)
                                                      : fromStd(value));
        }
        entry.insert(u"headers"_s, headers);
        // Latin-1 maps each byte to one character, so the raw body can be recovered exactly from
        // the journal even if it is not valid UTF-8.
        entry.insert(u"body"_s, QString::fromLatin1(rawBody));
        entry.insert(u"kind"_s, kind);
        if (!isProbe) {
            entry.insert(u"line"_s, decoded.line);
            QJsonArray pairs;
            for (const auto &pair : decoded.pairs)
                pairs.append(QJsonArray{pair.first, pair.second});
            entry.insert(u"pairs"_s, pairs);
        }
        entry.insert(u"cookies"_s, fromStd(req.get_header_value("Cookie")));
        entry.insert(u"connection"_s, req.remote_port);

        // faultOf() returns pointers into this list, so it must not be changed from here on, and
        // what a content provider needs later has to be copied out of it.
        QList<Fault> faults;
        for (const Fault &fault : m_state.faults)
            if (targets(fault, kind))
                faults.append(fault);
        // The first fault of a kind wins: with status=500 and then status=404 the answer is 500.
        auto faultOf = [&faults](Fault::Kind k) -> const Fault * {
            for (const Fault &f : faults)
                if (f.kind == k)
                    return &f;
            return nullptr;
        };

        // A redirect chain first: /r/N redirects on to /r/N-1, /r/0 answers.
        if (redirectsLeft < 0) {
            // Only a request to the script starts a chain. Arriving at /r/0 passes 0, not -1, so
            // the chain is not started again there.
            if (const Fault *redirect = faultOf(Fault::Kind::Redirect); redirect && redirect->arg > 0)
                redirectsLeft = redirect->arg;
            else
                redirectsLeft = 0;
        }
        // With redirect=3 the script sends the client to /r/2, that to /r/1 and that to /r/0:
        // three 307 answers, then the real one.
        if (redirectsLeft > 0) {
            res.status = 307;
            res.set_header("Location", "/r/" + std::to_string(redirectsLeft - 1));
            res.set_content("", kOctets);
            entry.insert(u"status"_s, 307);
            entry.insert(u"fault"_s, u"redirect"_s);
            m_state.journal(entry);
            return;
        }

        // Redirects elsewhere: to another port, another host on this port,
        // or a Location of any text at all.
        std::string location;
        // Of these three faults one is played, in the order tested here. They come after a chain,
        // so with redirect=1 as well the client first goes to /r/0 and is sent elsewhere from
        // there.
        QString redirect;
        if (const Fault *elsewhere = faultOf(Fault::Kind::Elsewhere)) {
            location = "http://127.0.0.1:" + std::to_string(elsewhere->arg) + std::string(kScriptPath);
            redirect = u"elsewhere"_s;
        } else if (const Fault *host = faultOf(Fault::Kind::ElsewhereHost)) {
            // The port is taken from the connection because with --port 0 the system has picked
            // it. An IPv6 host already has its brackets from Fault::parse().
            location = m_scheme + "://" + host->text.toStdString() + ':' + std::to_string(req.local_port)
                + std::string(kScriptPath);
            redirect = u"elsewhere-host"_s;
        } else if (const Fault *text = faultOf(Fault::Kind::Location)) {
            location = text->text.toStdString();
            redirect = u"location"_s;
        }
        if (!location.empty()) {
            res.status = 302;
            res.set_header("Location", location);
            res.set_content("", kOctets);
            entry.insert(u"status"_s, 302);
            entry.insert(u"fault"_s, redirect);
            m_state.journal(entry);
            return;
        }
        // See Other turns the request into a GET of the script, which the
        // probe's answer meets; a GET is never sent on again.
        if (!isProbe && faultOf(Fault::Kind::SeeOther)) {
            res.status = 303;
            res.set_header("Location", kScriptPath);
            res.set_content("", kOctets);
            entry.insert(u"status"_s, 303);
            entry.insert(u"fault"_s, u"see-other"_s);
            m_state.journal(entry);
            return;
        }

        // The fault noted here gives way to the name in applied, if another fault sets one further
        // down.
        if (const Fault *huge = faultOf(Fault::Kind::HugeHeader)) {
            res.set_header("X-Filler", std::string(size_t(huge->arg), 'h'));
            entry.insert(u"fault"_s, u"huge-header"_s);
        }
        // Waits in steps of 10 ms so that a stop is noticed soon, and before answer() takes the
        // state's lock, so one slow request does not hold up the others. The journal does not name
        // this fault.
        if (const Fault *slow = faultOf(Fault::Kind::Slow)) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slow->arg);
            while (!g_stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        // The state changes here even if a fault below throws the body away: status=500@v5 still
        // creates an account, and the client does not learn its login.
        Answer answer = m_state.answer(decoded, isProbe);
        QString applied;
        // A client that sends the cookie back gets no new one. The clock's count in hex serves as
        // the session value.
        if (answer.setCookie && req.get_header_value("Cookie").find(kCookieName) == std::string::npos) {
            const QByteArray session = QByteArray::number(quint64(std::chrono::steady_clock::now().time_since_epoch().count()), 16);
            res.set_header("Set-Cookie", std::string(kCookieName) + "=" + session.toStdString() + "; Path=/");
        }
        // From here the body faults build on each other, and applied keeps the name of the last.
        // With status=500 and error together the client gets status 500 with the text
        // "error;error", and the journal says "error".
        if (const Fault *status = faultOf(Fault::Kind::Status)) {
            answer.status = status->arg;
            answer.body = "server fault";
            applied = u"status"_s;
        }
        if (faultOf(Fault::Kind::ErrorAnswer)) {
            answer.body = "error;error";
            applied = u"error"_s;
        }
        // An image of 1000 bytes or less passes unchanged. Other kinds of request are left alone
        // even if the fault targets them.
        if (faultOf(Fault::Kind::Short) && (kind == u"v1"_s || kind == u"v2"_s)) {
            answer.body = answer.body.left(1000);
            applied = u"short"_s;
        }
        // leftJustified() only adds bytes, so an image already longer than N keeps its size. With
        // short and oversize=5000 together, the first 1000 bytes are followed by 4000 zeros.
        if (const Fault *oversize = faultOf(Fault::Kind::Oversize); oversize && (kind == u"v1"_s || kind == u"v2"_s)) {
            answer.body = answer.body.leftJustified(oversize->arg, '\0');
            applied = u"oversize"_s;
        }
        // Compression comes after the changes above, so the client unpacks the altered body. One
        // coding is played at most, the first that matches in this order.
        QByteArray coding;
        if (faultOf(Fault::Kind::Gzip)) {
            answer.body = compressBody(answer.body, 16 + MAX_WBITS);
            coding = "gzip";
        } else if (faultOf(Fault::Kind::Deflate)) {
            answer.body = compressBody(answer.body, MAX_WBITS);
            coding = "deflate";
        } else if (faultOf(Fault::Kind::RawDeflate)) {
            // Goes out under the same name as the zlib form above, so a client has to tell the two
            // apart by the bytes themselves.
            answer.body = compressBody(answer.body, -MAX_WBITS);
            coding = "deflate";
        } else if (faultOf(Fault::Kind::GzipCut)) {
            const QByteArray whole = compressBody(answer.body, 16 + MAX_WBITS);
            // Multiplying first matters, as 3 / 5 alone would be 0 in whole numbers. Of 100 bytes
            // 60 are sent, so the checksum and length at the end of the stream are missing.
            answer.body = whole.left(whole.size() * 3 / 5);
            coding = "gzip";
        } else if (faultOf(Fault::Kind::GzipMembers)) {
            // RFC 1952 allows members back to back; the client must read them all.
            const qsizetype half = answer.body.size() / 2;
            // A body of 7 bytes is split into 3 and 4; the odd byte goes to the second member.
            answer.body = compressBody(answer.body.left(half), 16 + MAX_WBITS)
                + compressBody(answer.body.mid(half), 16 + MAX_WBITS);
            coding = "gzip";
        } else if (faultOf(Fault::Kind::GzipJunk)) {
            // The stream itself is complete, checksum included; the 16 bytes come after its end.
            answer.body = compressBody(answer.body, 16 + MAX_WBITS) + QByteArray(16, 'J');
            coding = "gzip";
        } else if (faultOf(Fault::Kind::OtherCoding)) {
            // The body stays as it is, so only the header claims a coding.
            coding = "br";
        }
        // A name set earlier is kept, so short with gzip is journaled as "short". The gzip
        // variants all appear as "gzip" and other-coding as "br".
        if (!coding.isEmpty()) {
            res.set_header("Content-Encoding", coding.toStdString());
            applied = applied.isEmpty() ? QString::fromLatin1(coding) : applied;
        }

        res.status = answer.status;
        entry.insert(u"status"_s, answer.status);
        // Content providers run after handle() has returned and its locals are gone. The closures
        // below share this copy, which lives until the last of them is destroyed.
        auto body = std::make_shared<std::string>(answer.body.constData(), size_t(answer.body.size()));
        if (faultOf(Fault::Kind::Drop) || faultOf(Fault::Kind::DropChunked)) {
            const bool chunked = faultOf(Fault::Kind::DropChunked) != nullptr;
            applied = chunked ? u"drop-chunked"_s : u"drop"_s;
            // The first call sends half and asks to go on; the second returns false, which makes
            // httplib break off the answer. For "OK" that is one byte and then the end. A body of
            // one byte has an empty first half, so it stops at once instead of being called at
            // offset 0 for ever.
            auto halfWriter = [body](size_t offset, httplib::DataSink &sink) {
                if (offset == 0)
                    sink.write(body->data(), body->size() / 2);
                return offset == 0 && body->size() > 1 ? true : false;
            };
            // Without an announced length the client can notice the cut only by the missing last
            // chunk.
            if (chunked) {
                res.set_chunked_content_provider(kOctets, [halfWriter](size_t offset, httplib::DataSink &sink) {
                    return halfWriter(offset, sink);
                });
            } else {
                res.set_content_provider(body->size(), kOctets,
                                         [halfWriter](size_t offset, size_t, httplib::DataSink &sink) {
                                             return halfWriter(offset, sink);
                                         });
            }
        } else if (const Fault *trickle = faultOf(Fault::Kind::Trickle)) {
            applied = u"trickle"_s;
            // Copied out as a value because the Fault it comes from belongs to this call.
            const auto pause = std::chrono::milliseconds(trickle->arg);
            // A fast start first, where asked: a server that slows down later.
            const Fault *burst = faultOf(Fault::Kind::Burst);
            // The smaller of the two, so a burst larger than the body does not read past its end.
            // Without trickle a burst changes nothing.
            const size_t fast = burst ? std::min(size_t(burst->arg), body->size()) : 0;
            // httplib calls this again with a growing offset until the announced length is sent.
            // With burst=100 and a body of 250 bytes, one write of 100 is followed by 150 writes
            // of one byte, each after its own pause.
            res.set_content_provider(body->size(), kOctets,
                                     [body, pause, fast](size_t offset, size_t, httplib::DataSink &sink) {
                                         // Gives up the rest of the body on a stop, as a long
                                         // trickle would otherwise keep its thread busy and delay
                                         // the exit.
                                         if (g_stopping)
                                             return false;
                                         if (offset < fast)
                                             return sink.write(body->data() + offset, fast - offset);
                                         std::this_thread::sleep_for(pause);
                                         // A client that went away ends the answer here.
                                         return sink.write(body->data() + offset, 1);
                                     });
        } else {
            res.set_content(*body, kOctets);
        }
        if (!applied.isEmpty())
            entry.insert(u"fault"_s, applied);
        // Provider bodies are sent after this, so the entry is on record while a trickle is still
        // running and even if the client leaves early.
        m_state.journal(entry);
    }

private:
    // Not owned; main() keeps it alive for as long as the server runs.
    ServerState &m_state;
    std::string m_scheme;
};

// Only this machine's loopback: the server plays a peer for tests and the
// demo, never a service for the network.
bool loopbackAddress(const QString &address)
{
    const QByteArray name = address.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, name.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    // For IPv6 the loopback is the single address ::1, not a range.
    in6_addr v6{};
    return inet_pton(AF_INET6, name.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

// Reads the options, loads the state, blocks the stop signals, binds and then serves until it is
// stopped. The exit code is 2 for a wrong command line, 1 when the state, the certificate or the
// port cannot be used, and 0 after help or a normal stop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString content;
    QString tlsCert;
    QString tlsKey;
    QString address = u"127.0.0.1"_s;
    int port = 0;
    QList<Fault> faults;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Moves i on to the value, so the loop does not take it for an option. It prints its own
        // message when the value is missing, and the callers just return 2.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                print(stderr, u"corvane-update-server: %1 needs a value\n"_s.arg(arg));
                return false;
            }
            out = args.at(++i);
            return true;
        };
        QString v;
        // Ends at once, so options after it are not looked at and --content is not required.
        if (arg == u"-h"_s || arg == u"--help"_s) {
            print(stdout, helpText());
            return 0;
        } else if (arg == u"--content"_s) {
            if (!value(content))
                return 2;
        } else if (arg == u"--port"_s) {
            if (!value(v))
                return 2;
            bool ok = false;
            // A text that is no number gives 0, which would pass as "any free port"; ok tells the
            // two apart.
            port = v.toInt(&ok);
            if (!ok || port < 0 || port > 65535) {
                print(stderr, u"corvane-update-server: --port wants 0..65535\n"_s);
                return 2;
            }
        } else if (arg == u"--listen"_s) {
            if (!value(address))
                return 2;
            if (!loopbackAddress(address)) {
                print(stderr, u"corvane-update-server: --listen wants a loopback address (127.0.0.0/8 or ::1), not '%1'\n"_s
                                  .arg(address));
                return 2;
            }
        } else if (arg == u"--tls"_s) {
            if (!value(tlsCert) || !value(tlsKey))
                return 2;
        } else if (arg == u"--fault"_s) {
            if (!value(v))
                return 2;
            QString error;
            const std::optional<Fault> fault = Fault::parse(v, error);
            if (!fault) {
                print(stderr, u"corvane-update-server: %1\n"_s.arg(error));
                return 2;
            }
            // The order of the command line is kept, and it decides which of two faults of the
            // same kind is played.
            faults.append(*fault);
        } else {
            print(stderr, u"corvane-update-server: unknown argument '%1'\nTry --help.\n"_s.arg(arg));
            return 2;
        }
    }
    if (content.isEmpty()) {
        print(stderr, u"corvane-update-server: --content DIR is required\nTry --help.\n"_s);
        return 2;
    }
    // Declared before the HTTP server and the handlers that refer to it, so it is destroyed after
    // them.
    ServerState state(content);
    state.faults = faults;
    QString error;
    if (!state.load(error)) {
        print(stderr, u"corvane-update-server: %1\n"_s.arg(error));
        return 1;
    }

    // Signals are taken by one thread that stops the server; the server's
    // own threads never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that starts them, so this must come before the first
    // one is created. sigwait() also needs the signals blocked, and one that arrives early stays
    // pending until the stopper asks for it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<httplib::Server> served;
    if (tlsCert.isEmpty()) {
        served = std::make_unique<httplib::Server>();
    } else {
        auto tls = std::make_unique<httplib::SSLServer>(tlsCert.toLocal8Bit().constData(), tlsKey.toLocal8Bit().constData());
        // A certificate or key that cannot be loaded shows up here, before the port is taken and
        // the ready line is printed.
        if (!tls->is_valid()) {
            print(stderr, u"corvane-update-server: cannot use the certificate %1 with the key %2\n"_s.arg(tlsCert, tlsKey));
            return 1;
        }
        served = std::move(tls);
    }
    httplib::Server &http = *served;
    Server server(state, !tlsCert.isEmpty());
    const auto script = [&server](const httplib::Request &req, httplib::Response &res) { server.handle(req, res, -1); };
    // The route lets through one to three digits, so std::stoi() always finds a number and it
    // fits.
    const auto hop = [&server](const httplib::Request &req, httplib::Response &res) {
        server.handle(req, res, std::stoi(req.matches[1]));
    };
    http.Get(kScriptPath, script);
    http.Post(kScriptPath, script);
    http.Get(R"(/r/(\d{1,3}))", hop);
    http.Post(R"(/r/(\d{1,3}))", hop);

    const std::string host = address.toStdString();
    // Brings both ways of binding to one result: the port in use, or -1 on failure.
    const int bound = port == 0 ? http.bind_to_any_port(host) : (http.bind_to_port(host, port) ? port : -1);
    // An IPv6 address stands in brackets in a URL.
    const QString shownAddress = address.contains(u':') ? u'[' + address + u']' : address;
    if (bound <= 0) {
        print(stderr, u"corvane-update-server: cannot listen on %1:%2\n"_s.arg(shownAddress).arg(port));
        return 1;
    }
    // Started only after the bind has worked, since returning with a thread that is not joined
    // would terminate the program. g_stopping is set before stop(), so handlers that are waiting
    // let go while the server shuts down.
    std::thread stopper([&http, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        g_stopping = true;
        http.stop();
    });
    // Printed once the port is bound, so the number is the real one even with --port 0, and before
    // the next call, which does not return until the server has stopped.
    print(stdout, u"corvane-update-server: listening on %1://%2:%3\n"_s
                      .arg(tlsCert.isEmpty() ? u"http"_s : u"https"_s, shownAddress)
                      .arg(bound));
    const bool listened = http.listen_after_bind();
    if (stopper.joinable()) {
        // listen ended by itself (not by a signal): wake the stopper.
        pthread_kill(stopper.native_handle(), SIGTERM);
        // The stopper holds a reference to http, so it has to finish before the server is
        // destroyed.
        stopper.join();
    }
    return listened ? 0 : 1;
}
