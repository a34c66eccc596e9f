#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace corvane::server {

// A fault the server plays on demand, for one kind of request or all.
struct Fault
{
    enum class Kind {
        Status,      // answer with an error status (arg: the code)
        ErrorAnswer, // answer the text "error;error"
        Short,       // images of 1000 bytes
        Oversize,    // images padded (with zero bytes) to arg bytes
        Gzip,        // gzip the answer
        Deflate,     // deflate (zlib format) the answer
        RawDeflate,  // deflate without the zlib wrapper
        GzipCut,     // a gzip stream without its end
        GzipMembers, // two gzip members, one per half of the answer
        GzipJunk,    // a whole gzip stream with junk bytes after it
        OtherCoding, // an unknown content coding ("br", bytes unchanged)
        Redirect,    // a chain of arg redirects (307, method and body kept)
        Elsewhere,   // a redirect (302) to the script on 127.0.0.1 port arg: another server
        ElsewhereHost, // a redirect (302) to the script on host text, this server's own port
        Location,    // a redirect (302) whose Location is text, whatever it holds
        SeeOther,    // a POST answered 303 See Other to the script (reached by GET as the probe)
        Slow,        // wait arg milliseconds before answering
        Trickle,     // send the body one byte every arg milliseconds
        Drop,        // send half the body, then drop the connection (with Content-Length)
        DropChunked, // the same without Content-Length (chunked)
        HugeHeader,  // one header line of arg bytes
        Burst,       // with Trickle: the first arg bytes of the body go at once
    };
    Kind kind;
    int arg = 0;
    QString text = {}; // the value of the faults that take a text (ElsewhereHost, Location)
    QString target = QStringLiteral("any"); // probe, post, v0, v1, v2, v4, v5, v6, any

    static std::optional<Fault> parse(const QString &text, QString &error);
};

// The request as the server decoded it, with its own decoder.
struct DecodedRequest
{
    QString line;                 // the request line, as Unicode text
    QList<QPair<QString, QString>> pairs; // key=value pairs of the line, in order
    QString value(const QString &key) const;
    bool has(const QString &key) const;
    QString kind;                 // "probe", or "v" + the value of v
};

// Form-decodes a body of one parameter: "+" as space, %XX as bytes, UTF-8.
DecodedRequest decodeRequest(const QByteArray &body);

struct Answer
{
    int status = 200;
    QByteArray body;
    bool setCookie = false;
};

// What the server holds: content, accounts, feedback and the journal, all
// under one folder.
class ServerState
{
public:
    explicit ServerState(const QString &folder);

    bool load(QString &error);
    Answer answer(const DecodedRequest &request, bool isProbe);
    void journal(QJsonObject entry);
    QList<Fault> faults;

    QString folder() const { return m_dir.absolutePath(); }

private:
    QString contentVersion(const QString &model, const char *what) const;
    QByteArray contentImage(const QString &model, const char *what) const;
    bool knownAccount(const QString &login, const QString &password) const;
    QPair<QString, QString> newAccount();
    void saveAccounts();

    QDir m_dir;
    QMutex m_mutex;
    QHash<QString, QString> m_accounts; // login -> password
    qint64 m_journalLines = 0;
};

QByteArray compressBody(const QByteArray &data, int windowBits);

QString helpText();

} // namespace corvane::server
