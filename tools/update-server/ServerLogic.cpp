/*
 * Decides what the update server answers, apart from HTTP itself. decodeRequest() turns a raw body
 * into a line, its pairs and a kind; ServerState::answer() takes that and reads content files,
 * issues or drops accounts, or stores feedback under the server's folder. Accounts live in memory
 * and are written back after a change, while content is read from disk for each request. One mutex
 * guards accounts, feedback and the journal, and the private helpers expect answer() to hold it
 * already. load() belongs before the first request. Fault::parse() only turns text into a Fault;
 * playing it is the caller's work.
 */
#include "ServerLogic.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvane::server {

// ---- Faults -------------------------------------------------------------------

std::optional<Fault> Fault::parse(const QString &text, QString &error)
{
    // Names as the --fault option spells them. A new Kind needs an entry here, a place in needsArg
    // or a text branch below if it takes a value, and a line in helpText().
    static const QHash<QString, Kind> kinds = {
        {u"status"_s, Kind::Status},         {u"error"_s, Kind::ErrorAnswer},  {u"short"_s, Kind::Short},
        {u"oversize"_s, Kind::Oversize},
        {u"gzip"_s, Kind::Gzip},             {u"deflate"_s, Kind::Deflate},    {u"raw-deflate"_s, Kind::RawDeflate},
        {u"gzip-cut"_s, Kind::GzipCut},      {u"other-coding"_s, Kind::OtherCoding},
        {u"redirect"_s, Kind::Redirect},     {u"slow"_s, Kind::Slow},          {u"drop"_s, Kind::Drop},
        {u"drop-chunked"_s, Kind::DropChunked}, {u"gzip-members"_s, Kind::GzipMembers},
        {u"gzip-junk"_s, Kind::GzipJunk},       {u"trickle"_s, Kind::Trickle},
        {u"elsewhere"_s, Kind::Elsewhere},      {u"huge-header"_s, Kind::HugeHeader},
        {u"elsewhere-host"_s, Kind::ElsewhereHost}, {u"location"_s, Kind::Location},
        {u"see-other"_s, Kind::SeeOther},       {u"burst"_s, Kind::Burst},
    };
    // Matched against DecodedRequest::kind, so "v1" has to be spelled as decodeRequest() builds
    // it.
    static const QStringList targets = {u"any"_s, u"probe"_s, u"post"_s, u"v0"_s, u"v1"_s,
                                        u"v2"_s,  u"v4"_s,    u"v5"_s,   u"v6"_s};
    QString rest = text;
    Fault fault{Kind::Status};
    // A text value (a Location) may hold '@' itself: only a known target
    // after the last one is split off there.
    const Kind leading = kinds.value(rest.left(rest.indexOf(u'=')), Kind::Status);
    // With a text value, "location=/a@b" keeps its '@' because "b" is no target, while
    // "location=/a@post" becomes the text "/a" for POSTs.
    const bool textValue = rest.contains(u'=') && (leading == Kind::ElsewhereHost || leading == Kind::Location);
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0 && (!textValue || targets.contains(rest.mid(at + 1)))) {
        fault.target = rest.mid(at + 1);
        rest.truncate(at);
        // Faults without a text value get here with any name after '@': "gzip@v9" is refused
        // instead of being played for every request.
        if (!targets.contains(fault.target)) {
            error = u"unknown fault target '%1' (one of %2)"_s.arg(fault.target, targets.join(u", "_s));
            return std::nullopt;
        }
    }
    // With the target gone, "status=503@v1" is down to "status=503", which splits into the name
    // "status" and the number 503. A fault without a value leaves eq at -1.
    const qsizetype eq = rest.indexOf(u'=');
    const QString name = eq < 0 ? rest : rest.left(eq);
    // The name is looked up again because leading falls back to Status for a name it does not
    // know.
    if (!kinds.contains(name)) {
        error = u"unknown fault '%1'"_s.arg(name);
        return std::nullopt;
    }
    fault.kind = kinds.value(name);
    // A kind that is neither listed here nor handled as text takes no value, so "gzip=1" ends in
    // the last branch as an error.
    const bool needsArg = fault.kind == Kind::Status || fault.kind == Kind::Redirect || fault.kind == Kind::Slow
        || fault.kind == Kind::Trickle || fault.kind == Kind::Elsewhere || fault.kind == Kind::HugeHeader
        || fault.kind == Kind::Burst || fault.kind == Kind::Oversize;
    if (fault.kind == Kind::ElsewhereHost) {
        // A host name or address as a URL carries it: nothing that would
        // change what the Location says beside the host.
        static const QRegularExpression host(u"^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])$"_s);
        // Without "=HOST" the text is empty, which the pattern refuses. An IPv6 address must come
        // in brackets, since a ':' and the port are put right behind the host.
        fault.text = eq < 0 ? QString() : rest.mid(eq + 1);
        if (!host.match(fault.text).hasMatch()) {
            error = u"fault '%1' needs a host name or address: %1=HOST"_s.arg(name);
            return std::nullopt;
        }
    } else if (fault.kind == Kind::Location) {
        fault.text = eq < 0 ? QString() : rest.mid(eq + 1);
        // A CR or LF would end the header line early, so no control character is let through, a
        // tab included.
        const bool oneLine = std::none_of(fault.text.cbegin(), fault.text.cend(),
                                          [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
        if (fault.text.isEmpty() || !oneLine) {
            error = u"fault '%1' needs the text of one header line: %1=TEXT"_s.arg(name);
            return std::nullopt;
        }
    } else if (needsArg) {
        bool ok = false;
        // ok starts false, so "slow" without a number fails just as "slow=x" does. Zero passes
        // except for status, which must lie in 100..599.
        fault.arg = eq < 0 ? -1 : rest.mid(eq + 1).toInt(&ok);
        if (!ok || fault.arg < 0 || (fault.kind == Kind::Status && (fault.arg < 100 || fault.arg > 599))) {
            error = u"fault '%1' needs a number: %1=N"_s.arg(name);
            return std::nullopt;
        }
    } else if (eq >= 0) {
        error = u"fault '%1' takes no value"_s.arg(name);
        return std::nullopt;
    }
    return fault;
}

// ---- Decoding ---------------------------------------------------------------------

namespace {

// Answers -1 for anything but a hex digit, which is how formDecode() tells an escape from a plain
// '%'.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Collects bytes first and reads them as UTF-8 at the end, because one character may be spread
// over several escapes: "%D0%96" is two bytes but one letter. A '%' without two hex digits after
// it is kept as it is, so "50%" stays "50%".
QString formDecode(const QByteArray &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < text.size() + 0 && hexValue(text.at(i + 1)) >= 0
                   && hexValue(text.at(i + 2)) >= 0) {
            // "%3B" gives 3 * 16 + 11 = 59, the code of ';'. The two digits are skipped here and
            // the '%' by the loop's own step.
            bytes.append(char(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2))));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

// The first pair with the key wins. A missing key and a key without a value both come back empty;
// has() tells them apart.
QString DecodedRequest::value(const QString &key) const
{
    for (const auto &pair : pairs)
        if (pair.first == key)
            return pair.second;
    return {};
}

// Needed for keys whose mere presence matters, such as plata, which may come without a value.
bool DecodedRequest::has(const QString &key) const
{
    for (const auto &pair : pairs)
        if (pair.first == key)
            return true;
    return false;
}

DecodedRequest decodeRequest(const QByteArray &body)
{
    DecodedRequest request;
    // The split comes before decoding, so only an unescaped '=' parts the name from the value.
    // "i=u1%3Bv%3D6" is cut after "i", and the line becomes "i=u1;v=6".
    const qsizetype eq = body.indexOf('=');
    request.line = eq < 0 ? formDecode(body) : formDecode(body.left(eq)) + u'=' + formDecode(body.mid(eq + 1));
    // The line's pairs. A feedback line carries its message after "v=4;":
    // the message may hold ";" and "=" and is kept whole as "message".
    QString rest = request.line;
    // Each turn takes one part off the front. "i=u1;p=x;v=4;a;b=c" yields the pairs i, p and v,
    // then message = "a;b=c", and the break keeps that message from being split further. An empty
    // part between two ';' is kept as a pair with an empty key.
    while (!rest.isEmpty()) {
        const qsizetype semi = rest.indexOf(u';');
        const QString part = semi < 0 ? rest : rest.left(semi);
        rest = semi < 0 ? QString() : rest.mid(semi + 1);
        const qsizetype peq = part.indexOf(u'=');
        request.pairs.append({peq < 0 ? part : part.left(peq), peq < 0 ? QString() : part.mid(peq + 1)});
        if (part == u"v=4"_s) {
            request.pairs.append({u"message"_s, rest});
            break;
        }
    }
    // Where v appears twice the first one sets the kind. A line without v becomes "post", which
    // the target "post" matches as well.
    request.kind = request.has(u"v"_s) ? u"v"_s + request.value(u"v"_s) : u"post"_s;
    return request;
}

// windowBits picks the wrapper as zlib defines it: 15 gives the zlib format, 15 + 16 = 31 gives
// gzip and -15 gives raw deflate. The result is empty if zlib refuses the settings.
QByteArray compressBody(const QByteArray &data, int windowBits)
{
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() is the most that one pass can write, so a single deflate() with Z_FINISH does
    // the whole job without a loop. total_out then cuts the buffer to what was really written.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))) + 64, Qt::Uninitialized);
    // zlib declares the input pointer as non-const but does not write through it.
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// ---- State ----------------------------------------------------------------------------

ServerState::ServerState(const QString &folder)
    : m_dir(folder)
{
}

// Reads back the accounts of earlier runs, so a login issued before a restart still works. A
// missing accounts.json just means no accounts yet. On false, error holds the text to show.
bool ServerState::load(QString &error)
{
    if (!m_dir.exists() && !QDir().mkpath(m_dir.absolutePath())) {
        error = u"cannot create %1"_s.arg(m_dir.absolutePath());
        return false;
    }
    QFile file(m_dir.filePath(u"accounts.json"_s));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            error = u"cannot read %1"_s.arg(file.fileName());
            return false;
        }
        const QJsonObject accounts = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = accounts.begin(); it != accounts.end(); ++it)
            m_accounts.insert(it.key(), it.value().toString());
    }
    // Opening for append creates the journal if there is none and leaves old lines alone. It is
    // tried at start because journal() has no way to report a folder that cannot be written.
    QFile probe(m_dir.filePath(u"journal.jsonl"_s));
    if (!probe.open(QIODevice::Append)) {
        error = u"cannot write %1"_s.arg(probe.fileName());
        return false;
    }
    return true;
}

// Tries the model's own folder, then "default". The first file that opens decides, even if it is
// empty, and the caller reads an empty result as no content. An empty model skips straight to
// "default".
QString ServerState::contentVersion(const QString &model, const char *what) const
{
    for (const QString &folder : {model, u"default"_s}) {
        QFile file(m_dir.filePath(u"models/%1/%2.version"_s.arg(folder, QString::fromLatin1(what))));
        if (!folder.isEmpty() && file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll().trimmed());
    }
    return {};
}

// Same search order as contentVersion(), but the bytes are returned untrimmed, since an image may
// well end in bytes that look like white space.
QByteArray ServerState::contentImage(const QString &model, const char *what) const
{
    for (const QString &folder : {model, u"default"_s}) {
        QFile file(m_dir.filePath(u"models/%1/%2.bin"_s.arg(folder, QString::fromLatin1(what))));
        if (!folder.isEmpty() && file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}

// The test for an empty login makes a request without i fail here, whatever the account table
// holds.
bool ServerState::knownAccount(const QString &login, const QString &password) const
{
    return !login.isEmpty() && m_accounts.contains(login) && m_accounts.value(login) == password;
}

// Adds the account to the table and saves it before returning, so the client can use the pair in
// its very next request. The caller must hold m_mutex, or two requests could settle on the same
// login.
QPair<QString, QString> ServerState::newAccount()
{
    // Leaves out l, o, I, O, 0 and 1, which are easily mistaken for each other when read off a
    // screen.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    auto *random = QRandomGenerator::system();
    QString login;
    do {
        // Pads to eight digits, so 42 becomes "u00000042". A login already taken is drawn again.
        login = u"u%1"_s.arg(random->bounded(100000000), 8, 10, QChar(u'0'));
    } while (m_accounts.contains(login));
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QChar::fromLatin1(alphabet[random->bounded(int(sizeof alphabet - 1))]);
    m_accounts.insert(login, password);
    saveAccounts();
    return {login, password};
}

// Writes the whole table each time. It takes no lock of its own: m_mutex is not recursive, so
// locking here while answer() holds it would hang.
void ServerState::saveAccounts()
{
    QJsonObject accounts;
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it)
        accounts.insert(it.key(), it.value());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so an interrupted
    // write leaves the previous accounts whole.
    QSaveFile file(m_dir.filePath(u"accounts.json"_s));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(accounts).toJson());
        file.commit();
    }
}

// The lock covers the whole answer, so checking an account, dropping it and issuing a new one
// happen as one step for other requests. Failures are told in the body as text beginning with
// "error"; the status stays 200 unless a fault changes it later.
Answer ServerState::answer(const DecodedRequest &request, bool isProbe)
{
    QMutexLocker lock(&m_mutex);
    Answer a;
    if (isProbe) {
        a.body = "OK";
        a.setCookie = true;
        return a;
    }
    const QString v = request.value(u"v"_s);
    const QString login = request.value(u"i"_s);
    const QString password = request.value(u"p"_s);
    const QString model = request.value(u"model"_s);

    if (v == u"5"_s || v == u"6"_s) {
        // Only the right password drops the old account. With a wrong one nothing is removed, yet
        // a new account is still issued below.
        if (v == u"6"_s && knownAccount(login, password)) {
            m_accounts.remove(login);
            saveAccounts();
        }
        const auto [newLogin, newPassword] = newAccount();
        a.body = (newLogin + u';' + newPassword).toUtf8();
        return a;
    }
    if (v == u"4"_s) {
        // Feedback is stored for unknown accounts too, and known_account records which case it
        // was. One compact object per line lets the file be read line by line.
        QFile file(m_dir.filePath(u"feedback.jsonl"_s));
        if (file.open(QIODevice::Append)) {
            QJsonObject message{{u"login"_s, login},
                                {u"known_account"_s, knownAccount(login, password)},
                                {u"message"_s, request.value(u"message"_s)}};
            file.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        }
        a.body = "OK";
        return a;
    }
    if (v == u"0"_s || v == u"1"_s || v == u"2"_s) {
        if (!knownAccount(login, password)) {
            a.body = "error: unknown account";
            return a;
        }
        // v=1 is about the database and v=2 about the firmware; v=0 is a check for either, and the
        // key plata makes it the firmware one.
        const bool firmware = v == u"2"_s || (v == u"0"_s && request.has(u"plata"_s));
        const char *what = firmware ? "firmware" : "database";
        if (v == u"0"_s) {
            const QString version = contentVersion(model, what);
            if (version.isEmpty()) {
                a.body = "error: no content for this model";
                return a;
            }
            // The firmware check's version is item 1; item 0 is the database's.
            a.body = firmware ? (contentVersion(model, "database") + u';' + version).toUtf8() : version.toUtf8();
            // A '-' holds the place of a missing database version, so the firmware version stays
            // item 1: "-;01.06" instead of "15122015;01.06".
            if (firmware && contentVersion(model, "database").isEmpty())
                a.body = "-;" + version.toUtf8();
            return a;
        }
        // An empty image file counts as no content, just like a missing one.
        a.body = contentImage(model, what);
        if (a.body.isEmpty())
            a.body = "error: no content for this model";
        return a;
    }
    // Also reached by a POST that has no v at all.
    a.body = "error: unknown request";
    return a;
}

// Takes the mutex itself, so it must be called after answer() has returned, not from inside it.
// The entry is a copy, and the number added here does not show up in the caller's object.
void ServerState::journal(QJsonObject entry)
{
    QMutexLocker lock(&m_mutex);
    // Counts from 1 in each run, while the file keeps the lines of earlier runs, so n starts over
    // after a restart. Numbering and writing under one lock keeps the lines in the order of n.
    entry.insert(u"n"_s, ++m_journalLines);
    QFile file(m_dir.filePath(u"journal.jsonl"_s));
    if (file.open(QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

// The raw literal is printed as it is laid out here, line breaks included, and ends at the first
// closing parenthesis followed by a double quote, so that pair must not occur in the text.
QString helpText()
{
    return uR"(Usage: corvane-update-server --content DIR [options]

Plays the maker's update server on loopback (127.0.0.1) for tests, benchmarks
and the demo. It serves /lib/update_base/index.php: a GET (the probe) answers
"OK" and sets a session cookie; a POST carries one form parameter whose
decoded text is the request line ("v=5", "i=..;p=..;v=6", the checks v=0, the
downloads v=1 and v=2, the feedback v=4). Every answer is sent as
application/octet-stream and is compressed only when a fault asks for it.
When ready it prints one line to standard output:
  corvane-update-server: listening on http://ADDRESS:PORT   (https with --tls)
and it stops on SIGINT or SIGTERM.

Answers:
  v=5         a new login and password: "LOGIN;PASSWORD"
  v=6         the same; the account named by i and p is dropped
  v=0         database check: the database version of the model
              firmware check (the line has plata): "DBVERSION;FWVERSION"
  v=1, v=2    the database or firmware image of the model
  v=4         stores the message (everything after "v=4;") in feedback.jsonl
  v=0, 1, 2 with an unknown account or a model without content answer a text
  beginning with "error".

Content folder DIR (read on every request, so tests may change it):
  DIR/models/MODEL/database.version   database version text (e.g. 15122015)
  DIR/models/MODEL/database.bin       database image (the v=1 answer)
  DIR/models/MODEL/firmware.version   firmware version, 5 characters (01.06)
  DIR/models/MODEL/firmware.bin       firmware image (the v=2 answer)
  DIR/models/default/...              the same for models without a folder
  MODEL is the decimal model code of the request.
Written by the server into DIR:
  accounts.json    the accounts issued (login -> password)
  feedback.jsonl   one JSON object per feedback message
  journal.jsonl    one JSON object per request: n, method, path, headers,
                   body (raw), line (decoded), pairs, cookies, connection
                   (the client's port: a new one for every connection),
                   status, fault

Options:
  --content DIR     the content and state folder (required; created if missing)
  --port N          the port to listen on; 0 (the default) takes any free
                    port, printed on start
  --listen ADDRESS  the loopback address to listen on (127.0.0.1 by default;
                    any of 127.0.0.0/8 or ::1, never an outside one)
  --tls CERT KEY    speak https with this certificate and key (PEM files)
  --fault FAULT     play a fault; may be given several times. FAULT is
                    KIND[=N][@TARGET], TARGET one of any (default), probe,
                    post, v0, v1, v2, v4, v5, v6. KIND:
                      status=N       answer with HTTP status N
                      error          answer the text "error;error"
                      short          images of 1000 bytes
                      oversize=N     images padded with zero bytes to N
                                     bytes
                      gzip, deflate, raw-deflate
                                     compress the answer (Content-Encoding)
                      gzip-cut       a gzip answer without its end
                      gzip-members   a gzip answer of two members (the
                                     first half, then the second half)
                      gzip-junk      a whole gzip answer with 16 junk
                                     bytes after it
                      other-coding   Content-Encoding: br on plain bytes
                      redirect=N     a chain of N redirects (307) first
                      elsewhere=PORT a redirect (302) to
                                     http://127.0.0.1:PORT/lib/update_base/index.php,
                                     the script of another server
                      elsewhere-host=HOST
                                     a redirect (302) to the script on HOST
                                     at this server's own port: another host
                                     on the same port
                      location=TEXT  a redirect (302) with Location: TEXT as
                                     given (one line; an '@' in it is kept
                                     unless a target follows the last one)
                      see-other      a POST answered 303 See Other to the
                                     script, which a GET reaches as the probe
                      slow=MS        wait MS milliseconds before answering
                      huge-header=N  one header line of N bytes in the answer
                      trickle=MS     send the body one byte every MS
                                     milliseconds (Content-Length announced)
                      burst=N        with trickle: the first N bytes of the
                                     body at once, then the trickle
                      drop           half the body, then the connection is
                                     dropped (Content-Length announced)
                      drop-chunked   the same without Content-Length
  -h, --help        show this help
)"_s;
}

} // namespace corvane::server
