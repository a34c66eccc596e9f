// What is kept of a run, piece by piece: the hash, the trace's two sides
// (what it hides, what it sums up), the history file and its limits.

#include "FakeHttpTransport.h"
#include "TestUtil.h"
#include "device/FakeSerialTransport.h"

#include "common/CodePage.h"
#include "common/Frontend.h"
#include "common/Sha256.h"
#include "device/DevicePacket.h"
#include "device/DeviceProtocol.h"
#include "device/Transfer.h"
#include "history/HistoryLog.h"
#include "trace/Trace.h"
#include "trace/TracingHttpTransport.h"
#include "trace/TracingSerialTransport.h"
#include "update/UpdateProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QSet>

#include <thread>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

class QuietFrontend : public Frontend
{
public:
    void setStatus(const QString &) override {}
    void messageBox(const QString &text, const QString &, Icon) override { boxes << text; }
    void errorReport(const QString &text) override { boxes << text; }
    void progressShow() override {}
    void progressHide() override {}
    void progressSetRange(int, int) override {}
    void progressSetPosition(int) override {}
    void progressStep() override {}
    void pumpEvents() override {}
    bool askYesNo(const QString &, const QString &) override { return false; }
    QStringList boxes;
};

QList<QJsonObject> traceEvents(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QJsonObject> events;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            events.append(QJsonDocument::fromJson(lines.at(i)).object());
    }
    return events;
}

QList<QJsonObject> eventsOf(const QList<QJsonObject> &events, const QString &kind)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : events) {
        if (event.value(u"ev"_s).toString() == kind)
            found.append(event);
    }
    return found;
}

// A scripted port with a trace around it, open.
struct TracedPort
{
    TracedPort()
    {
        QString why;
        trace = Trace::start(dir.filePath(u"t.jsonl"_s), u"test"_s, why);
        EXPECT_TRUE(trace) << why.toStdString();
        auto scripted = std::make_unique<FakeSerialTransport>();
        fake = scripted.get();
        port = std::make_unique<TracingSerialTransport>(std::move(scripted), *trace);
        EXPECT_TRUE(port->open(u"/dev/ttyACM7"_s));
    }
    QList<QJsonObject> events() const { return traceEvents(trace->path()); }

    QTemporaryDir dir;
    std::unique_ptr<Trace> trace;
    FakeSerialTransport *fake = nullptr;
    std::unique_ptr<TracingSerialTransport> port;
};

HistoryEntry entryNumber(int n)
{
    HistoryEntry e;
    e.time = QDateTime::currentDateTimeUtc();
    e.modelCode = 3;
    e.model = u"Corvane 7X Pro"_s;
    e.serialNumber = u"0123456789abcdef01234567"_s;
    e.kind = u"database"_s;
    e.source = u"/home/someone/base-%1.bin"_s.arg(n);
    e.size = n;
    e.sha256 = QString(64, u'a');
    e.databaseBefore = u"15.12.2015"_s;
    e.firmwareBefore = u"01.05"_s;
    e.afterKnown = true;
    e.databaseAfter = u"16.12.2026"_s;
    e.firmwareAfter = u"01.05"_s;
    e.outcome = HistoryEntry::Outcome::Confirmed;
    e.status = u"Файл с базой данных успешно загружен"_s;
    e.program = u"test %1"_s.arg(n);
    return e;
}

// Entries `first` .. first + count - 1, as appends would have written them.
void prefill(const QString &path, int first, int count)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int n = first; n < first + count; ++n)
        file.write(QJsonDocument(entryNumber(n).toJson()).toJson(QJsonDocument::Compact) + '\n');
}

mode_t modeOf(const QString &path)
{
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Known digests, and pieces of every size cut anywhere, against Qt's own.
TEST(Sha256Test, GivesTheStandardDigestHoweverTheBytesAreCut)
{
    EXPECT_EQ(Sha256::hashHex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hashHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::hashHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256::hashHex(QByteArray(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    auto *random = QRandomGenerator::global();
    for (const qsizetype size : {1, 55, 56, 63, 64, 65, 119, 120, 1023, 1024, 1025, 3000, 70001}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random->generate());
        Sha256 pieces;
        for (qsizetype at = 0; at < size;) {
            const qsizetype take = qMin<qsizetype>(size - at, random->bounded(1, 200));
            pieces.addData(QByteArrayView(bytes).sliced(at, take));
            at += take;
        }
        const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        EXPECT_EQ(pieces.result(), expected);
        // The object starts over after a result.
        pieces.addData(bytes);
        EXPECT_EQ(pieces.result(), expected);
    }
}

// The password never reaches a trace, wherever in the line it stands and
// whatever the fields before it hold; what is not secret stays readable.
TEST(TraceSecretsTest, RequestLinesLoseThePasswordWhateverSurroundsIt)
{
    struct Row
    {
        const char *what;
        QByteArray line;
        QByteArray password;
        QByteArray kept; // still there
    };
    const Row rows[] = {
        {"account reset", accountResetLine("u123", "Secr3tPw"), "Secr3tPw", "i=u123;p=[hidden];v=6"},
        {"feedback", feedbackLine("u123", "Secr3tPw", toCp1251(u"name=Иван;message=привет"_s)), "Secr3tPw", "v=4;name="},
        {"password with a semicolon and v=", "i=u1;p=ab;v=0;cd;v=6", "ab;v=0;cd", "i=u1;p=[hidden];v=6"},
        {"login with ;p= in it", "i=x;p=fake;p=RealPass;v=6", "RealPass", "i=x;p=[hidden];v=6"},
        {"serial with ;p= in it", "model=3;serial=a;p=b;i=u1;p=RealPass;v=1", "RealPass", "model=3;serial=a;p=[hidden];v=1"},
        {"feedback whose text has ;v=", "i=u1;p=RealPass;v=4;message=a;v=9", "RealPass", "i=u1;p=[hidden]"},
        {"no password at all", accountRequestLine(), {}, "v=5"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray hidden = hideRequestSecrets(row.line);
        if (!row.password.isEmpty()) {
            EXPECT_FALSE(hidden.contains(row.password)) << hidden.toStdString();
        }
        EXPECT_TRUE(hidden.contains(row.kept)) << hidden.toStdString();
        // The body on the wire comes back to the line it carried.
        EXPECT_EQ(requestLineOfBody(formBody(row.line)), fromCp1251(row.line).toUtf8())
            << formBody(row.line).toStdString();
    }
}

// The server's side of a trace: the account answer's password hidden, the
// login kept, an image summed up by its hash, redirects and sizes told,
// user information left out of every address.
TEST(TraceSecretsTest, ServerExchangesAreTracedWithoutTheAccountsPassword)
{
    QTemporaryDir dir;
    QString why;
    const std::shared_ptr<Trace> trace = Trace::start(dir.filePath(u"t.jsonl"_s), u"test"_s, why);
    ASSERT_TRUE(trace) << why.toStdString();
    test::FakeHttpTransport::Shared shared;
    TracingHttpTransport http(std::make_unique<test::FakeHttpTransport>(shared), *trace);
    const QByteArray image(20000, 'x');
    HttpReply redirected = test::FakeHttpTransport::text("u777;\"New;Pass\"");
    redirected.redirects = {{302, u"http://user:proxypw@host:8080/next"_s}};
    shared.replies << redirected << test::FakeHttpTransport::text("16122026;01.06")
                   << test::FakeHttpTransport::text(image) << test::FakeHttpTransport::failure(u"HTTP/1.1 500"_s, 500);
    const QString url = u"http://user:serverpw@host/lib/update_base/index.php"_s;
    http.post(url, formBody(accountResetLine("u1", "OldPass")), 1 << 20, {});
    http.post(url, formBody("model=3;i=u777;p=New;Pass;v=0"), 1 << 20, {});
    http.post(url, formBody("model=3;i=u777;p=New;Pass;v=1"), 4 << 20, {});
    http.get(url, 1 << 20, {});

    const QByteArray text = fileBytes(trace->path());
    for (const char *secret : {"OldPass", "New;Pass", "serverpw", "proxypw"})
        EXPECT_FALSE(text.contains(secret)) << secret << "\n" << text.toStdString();
    const QList<QJsonObject> http1 = eventsOf(traceEvents(trace->path()), u"http"_s);
    ASSERT_EQ(http1.size(), 4);
    EXPECT_EQ(http1[0].value(u"items"_s).toArray(), (QJsonArray{u"u777"_s, u"[hidden]"_s}));
    EXPECT_EQ(http1[0].value(u"redirects"_s).toArray().at(0).toObject().value(u"to"_s).toString(),
              u"http://host:8080/next"_s);
    EXPECT_EQ(http1[0].value(u"url"_s).toString(), u"http://host/lib/update_base/index.php"_s);
    EXPECT_EQ(http1[1].value(u"items"_s).toArray(), (QJsonArray{u"16122026"_s, u"01.06"_s}));
    EXPECT_EQ(http1[2].value(u"sha256"_s).toString(), test::sha256(image));
    EXPECT_EQ(http1[2].value(u"received"_s).toInt(), image.size());
    EXPECT_FALSE(http1[2].contains(u"items"_s));
    EXPECT_EQ(http1[3].value(u"status"_s).toInt(), 500);
    EXPECT_EQ(http1[3].value(u"error"_s).toString(), u"HTTP/1.1 500"_s);
}

// The detector's side: an image's data frames are one event whose hash is
// the image's own, however long the image and however its last frame ends.
TEST(TraceDetectorTest, AnImagesDataFramesBecomeOneEventWithItsHash)
{
    for (const qsizetype size : {2, 60, 61, 119, 3000, 3144704}) {
        SCOPED_TRACE(size);
        TracedPort traced;
        QuietFrontend frontend;
        const QByteArray image = test::taggedImage("CORVANE-DB 1.1.26", size);
        const TransferResult result = TransferBlock(*traced.port, frontend, image, proto::kKindDatabase, 0, u"x"_s);
        ASSERT_TRUE(result.data && result.closing);
        EXPECT_EQ(result.sha256.toHex(), test::sha256(image).toLatin1());
        traced.port->close();

        const QList<QJsonObject> events = traced.events();
        const QList<QJsonObject> data = eventsOf(events, u"data"_s);
        ASSERT_EQ(data.size(), 1);
        const qint64 frames = (size + 59) / 60;
        EXPECT_EQ(data[0].value(u"frames"_s).toInteger(), frames);
        EXPECT_EQ(data[0].value(u"bytes"_s).toInteger(), size);
        EXPECT_EQ(data[0].value(u"sha256"_s).toString(), test::sha256(image));
        EXPECT_TRUE(data[0].value(u"numbering"_s).toBool());
        EXPECT_EQ(QByteArray::fromHex(data[0].value(u"first"_s).toString().toLatin1()),
                  traced.fake->contentFrames().first().left(data[0].value(u"first"_s).toString().size() / 2));
        // The data event, the closing frame, the drain: a few hundred bytes for any size.
        const QList<QJsonObject> out = eventsOf(events, u"out"_s);
        ASSERT_EQ(out.size(), 1);
        EXPECT_TRUE(out[0].value(u"hex"_s).toString().startsWith(u"47ffffff"_s));
        EXPECT_LT(QFileInfo(traced.trace->path()).size(), 2000);
    }
}

// Frames that do not carry what was announced (or with nothing announced)
// are hashed as they went out, the last one's tail cut where the closing
// packet says the image ends.
TEST(TraceDetectorTest, TheHashIsOfWhatTheFramesCarriedWhateverWasAnnounced)
{
    const QByteArray image = test::taggedImage("CORVANE-FW 01.09", 250); // 5 frames, the last with 10 bytes
    struct Row
    {
        const char *what;
        std::optional<QByteArray> announced;
        int changedFrame; // 0: none
    };
    const Row rows[] = {
        {"nothing announced", std::nullopt, 0},
        {"the content announced", image, 0},
        {"another content announced", QByteArray(250, 'q'), 0},
        {"the content, but frame 3 differs", image, 3},
        {"the content, but frame 1 differs", image, 1},
        {"the content, but the last frame differs", image, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TracedPort traced;
        if (row.announced)
            traced.port->contentFollows(*row.announced, Sha256::hash(*row.announced));
        QByteArray carried;
        DevicePacket frame;
        for (int n = 1; n <= 5; ++n) {
            QByteArray payload = image.mid((n - 1) * 60, 60);
            if (n == row.changedFrame)
                payload[0] = char(payload[0] ^ 0x55);
            carried += payload;
            makeDataPacket(frame, proto::kKindFirmware, 0, std::uint32_t(n), payload.constData(), int(payload.size()));
            ASSERT_TRUE(traced.port->writeFrame(frame.data(), frame.size()));
        }
        const DevicePacket closing = makeClosingPacket(proto::kKindFirmware, 250);
        ASSERT_TRUE(traced.port->writeFrame(closing.data(), closing.size()));
        const QList<QJsonObject> data = eventsOf(traced.events(), u"data"_s);
        ASSERT_EQ(data.size(), 1);
        EXPECT_EQ(data[0].value(u"sha256"_s).toString(), test::sha256(carried));
        EXPECT_EQ(data[0].value(u"bytes"_s).toInt(), 250);
        EXPECT_EQ(QByteArray::fromHex(data[0].value(u"last"_s).toString().toLatin1()),
                  QByteArray::fromHex("50000005") + carried.mid(240));
        EXPECT_TRUE(data[0].value(u"numbering"_s).toBool());
    }
}

// What the detector said: its answer, and bytes a purge drops (which the
// program never reads, but the detector did send); a frame that cannot be
// written ends the data event before it.
TEST(TraceDetectorTest, AnswersDroppedBytesAndFailedWritesAreAllThere)
{
    TracedPort traced;
    traced.fake->queueStaleInput(QByteArray::fromHex("0badcafe"));
    traced.port->purgeInput();
    traced.fake->queueAnswer(QByteArray(24, '\x05'));
    const QByteArray info = QByteArray("info") + QByteArray(60, '\0');
    traced.port->writeFrame(info.constData(), int(info.size()));
    char answer[24];
    EXPECT_EQ(traced.port->read(answer, 24, 1000), 24);
    // The fourth write fails: the info request, two data frames, then this one.
    traced.fake->failWriteNumber(4);
    QuietFrontend frontend;
    const TransferResult result =
        TransferBlock(*traced.port, frontend, QByteArray(300, 'y'), proto::kKindSound, 7, u"x"_s);
    EXPECT_FALSE(result.data);

    const QList<QJsonObject> events = traced.events();
    const QList<QJsonObject> in = eventsOf(events, u"in"_s);
    ASSERT_EQ(in.size(), 2);
    EXPECT_EQ(in[0].value(u"hex"_s).toString(), u"0badcafe"_s);
    EXPECT_TRUE(in[0].value(u"dropped"_s).toBool());
    EXPECT_EQ(in[1].value(u"hex"_s).toString(), QString(u"05"_s).repeated(24));
    const QList<QJsonObject> data = eventsOf(events, u"data"_s);
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0].value(u"frames"_s).toInt(), 2);
    EXPECT_EQ(data[0].value(u"byte1"_s).toInt(), 7);
    const QList<QJsonObject> out = eventsOf(events, u"out"_s);
    ASSERT_EQ(out.size(), 3); // the info request, the failed frame, the closing frame
    EXPECT_EQ(out[0].value(u"hex"_s).toString(), u"696e666f"_s);
    EXPECT_FALSE(out[1].value(u"ok"_s).toBool());
    EXPECT_TRUE(out[1].value(u"hex"_s).toString().startsWith(u"53070003"_s));
}

// A trace goes only where the user may write a file of their own.
TEST(TraceFileTest, IsWrittenOnlyIntoARegularFileOfTheUsersOwn)
{
    QTemporaryDir dir;
    const QString target = test::writeFile(dir.filePath(u"someone-elses.txt"_s), "keep me");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(u"link"_s)).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_s)).constData(), 0600), 0);
    QDir(dir.path()).mkdir(u"folder"_s);
    for (const QString &name : {u"link"_s, u"fifo"_s, u"folder"_s, u"missing/t.jsonl"_s}) {
        SCOPED_TRACE(name.toStdString());
        QString why;
        EXPECT_FALSE(Trace::start(dir.filePath(name), u"test"_s, why));
        EXPECT_TRUE(why.startsWith(dir.filePath(name))) << why.toStdString();
    }
    EXPECT_EQ(fileBytes(target), "keep me");

    // An old trace is replaced, and left readable by the user alone.
    const QString old = test::writeFile(dir.filePath(u"old.jsonl"_s), QByteArray(5000, 'z'));
    ::chmod(QFile::encodeName(old).constData(), 0644);
    QString why;
    ASSERT_TRUE(Trace::start(old, u"test"_s, why));
    EXPECT_TRUE(fileBytes(old).startsWith("{\"format\":\"corvane-trace\",\"version\":1,"));
    EXPECT_EQ(modeOf(old), 0600u);
}

TEST(HistoryLogTest, KeepsEveryEntryInOrderInAFileOfTheUsersOwn)
{
    QTemporaryDir dir;
    const HistoryLog log(dir.filePath(u"state/MirevaCorvane/history.jsonl"_s));
    EXPECT_TRUE(log.read().entries.isEmpty());
    EXPECT_TRUE(log.read().error.isEmpty()); // none yet is no error
    QList<HistoryEntry> written;
    for (int n = 1; n <= 3; ++n) {
        written.append(entryNumber(n));
        if (n == 2) {
            written.last().kind = u"sound"_s;
            written.last().soundName = u"Камера"_s;
            written.last().soundSlot = 4;
            written.last().afterKnown = false;
            written.last().outcome = HistoryEntry::Outcome::NotConfirmed;
        }
        QString why;
        ASSERT_TRUE(log.append(written.last(), why)) << why.toStdString();
    }
    const HistoryLog::Reading reading = log.read();
    ASSERT_EQ(reading.entries.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reading.entries.at(i).toJson(), written.at(i).toJson()) << i;
    EXPECT_EQ(modeOf(log.path()), 0600u);
    struct stat folder{};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(log.path()).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// A crash in the middle of an append leaves part of a line: it stays a line
// of its own, the entries before it and after it are read whole.
TEST(HistoryLogTest, ALineCutShortByACrashCostsOnlyThatLine)
{
    QTemporaryDir dir;
    const HistoryLog log(dir.filePath(u"history.jsonl"_s));
    QString why;
    ASSERT_TRUE(log.append(entryNumber(1), why));
    {
        QFile file(log.path());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Not ours either: a size no file has (its conversion was once undefined).
        QJsonObject absurd = entryNumber(9).toJson();
        absurd[u"size"_s] = 5.59e57;
        file.write(QJsonDocument(absurd).toJson(QJsonDocument::Compact) + '\n');
        file.write(QJsonDocument(entryNumber(2).toJson()).toJson(QJsonDocument::Compact).left(40));
    }
    ASSERT_TRUE(log.append(entryNumber(3), why));
    const HistoryLog::Reading reading = log.read();
    ASSERT_EQ(reading.entries.size(), 2);
    EXPECT_EQ(reading.entries.at(0).program, u"test 1"_s);
    EXPECT_EQ(reading.entries.at(1).program, u"test 3"_s);
    EXPECT_EQ(reading.unreadable, 2);
}

// Past 1 MiB the oldest entries go; the newest stay, in order, and so do
// the file's rights.
TEST(HistoryLogTest, StaysWithinItsLimitDroppingTheOldest)
{
    QTemporaryDir dir;
    const HistoryLog log(dir.filePath(u"history.jsonl"_s));
    const qint64 lineSize = QJsonDocument(entryNumber(1000).toJson()).toJson(QJsonDocument::Compact).size() + 1;
    // Filled up to just under the limit as appends would have, then past it by appends.
    const int before = int(HistoryLog::kLimitBytes / lineSize) - 50;
    prefill(log.path(), 1000, before);
    QString why;
    for (int n = 1000 + before; n < 1000 + before + 200; ++n)
        ASSERT_TRUE(log.append(entryNumber(n), why)) << why.toStdString();
    EXPECT_LE(QFileInfo(log.path()).size(), HistoryLog::kLimitBytes);
    const HistoryLog::Reading reading = log.read();
    EXPECT_EQ(reading.unreadable, 0);
    ASSERT_GT(reading.entries.size(), HistoryLog::kKeptBytes / lineSize - 2);
    EXPECT_EQ(reading.entries.last().program, u"test %1"_s.arg(1000 + before + 199));
    for (qsizetype i = 1; i < reading.entries.size(); ++i)
        ASSERT_EQ(reading.entries.at(i).size, reading.entries.at(i - 1).size + 1) << "out of order or missing at " << i;
    EXPECT_EQ(modeOf(log.path()), 0600u);
}

// A file grown huge by other means is read from its end only, and trimmed
// at the next append.
TEST(HistoryLogTest, AHugeFileIsNeitherReadWholeNorKept)
{
    QTemporaryDir dir;
    const HistoryLog log(dir.filePath(u"history.jsonl"_s));
    {
        QFile file(log.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray junk(1 << 20, '#');
        for (int i = 0; i < 8; ++i)
            file.write(junk);
    }
    QString why;
    ASSERT_TRUE(log.append(entryNumber(1), why)) << why.toStdString();
    EXPECT_LE(QFileInfo(log.path()).size(), HistoryLog::kLimitBytes);
    const HistoryLog::Reading reading = log.read();
    ASSERT_EQ(reading.entries.size(), 1);
    EXPECT_EQ(reading.entries.first().program, u"test 1"_s);
}

// Planted links and things that are not files: nothing is written through
// or into them, and the reason says so.
TEST(HistoryLogTest, RefusesALinkOrAFolderInItsPlace)
{
    QTemporaryDir dir;
    const QString target = test::writeFile(dir.filePath(u"target"_s), "untouched");
    const QString linked = dir.filePath(u"linked.jsonl"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()), 0);
    QDir(dir.path()).mkdir(u"folder.jsonl"_s);
    for (const QString &path : {linked, dir.filePath(u"folder.jsonl"_s)}) {
        SCOPED_TRACE(path.toStdString());
        QString why;
        EXPECT_FALSE(HistoryLog(path).append(entryNumber(1), why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(HistoryLog(path).read().error.isEmpty());
    }
    EXPECT_EQ(fileBytes(target), "untouched");
}

// The window and corvane-cli may append at once: every entry arrives whole,
// also across a trim.
TEST(HistoryLogTest, TwoWritersAtOnceLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"history.jsonl"_s);
    // Nearly full, so that the appends below trim.
    const qint64 lineSize = QJsonDocument(entryNumber(1).toJson()).toJson(QJsonDocument::Compact).size() + 1;
    prefill(path, 1, int(HistoryLog::kLimitBytes / lineSize) - 20);
    const auto writer = [&path](int first) {
        const HistoryLog log(path);
        for (int n = first; n < first + 60; ++n) {
            QString why;
            EXPECT_TRUE(log.append(entryNumber(n), why)) << why.toStdString();
        }
    };
    std::thread a(writer, 100000);
    std::thread b(writer, 200000);
    a.join();
    b.join();
    const HistoryLog::Reading reading = HistoryLog(path).read();
    EXPECT_EQ(reading.unreadable, 0);
    QSet<qint64> seen;
    for (const HistoryEntry &entry : reading.entries)
        seen.insert(entry.size);
    for (int n = 0; n < 60; ++n) {
        EXPECT_TRUE(seen.contains(100000 + n)) << 100000 + n;
        EXPECT_TRUE(seen.contains(200000 + n)) << 200000 + n;
    }
}
