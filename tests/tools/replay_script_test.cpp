// How the simulator reads a trace into the detector's part: what the program
// must send, what the detector says and when, and where the port goes.

#include "ReplayScript.h"

#include <gtest/gtest.h>

using namespace corvane::sim;
using Kind = ReplayStep::Kind;

namespace {

const QByteArray kTraceHead = R"({"format":"corvane-trace","version":1,"program":"corvane-cli"})";

std::optional<ReplayScript> parseTrace(const QByteArrayList &events, const QString &port = {}, QString *why = nullptr)
{
    QString error;
    std::optional<ReplayScript> script = parseReplayScript(kTraceHead + '\n' + events.join('\n') + '\n', port, &error);
    if (why)
        *why = error;
    return script;
}

QList<Kind> stepKinds(const ReplayScript &script)
{
    QList<Kind> found;
    for (const ReplayStep &step : script.steps)
        found.append(step.kind);
    return found;
}

} // namespace

// One identification and an image: the frames expected, the answer said
// when the read ended, the purged bytes between the last exchange and the
// purge; bytes purged after a read that had all it asked for (the rest of a
// whole USB packet) said in one piece with what that read took.
TEST(ReplayScriptTest, ReadsTheDetectorsPartOfAnExchange)
{
    const std::optional<ReplayScript> script = parseTrace({
        R"({"t":10,"ev":"ports","ports":[{"path":"/dev/ttyACM0","id":"USB\\VID_0483&PID_5740"}]})",
        R"({"t":20,"ev":"open","port":"/dev/ttyACM0","ok":true})",
        R"({"t":30,"ev":"in","asked":0,"got":2,"us":0,"hex":"0d0a","dropped":true})",
        R"({"t":40,"ev":"out","size":64,"hex":"696e666f","ok":true})",
        R"({"t":50,"ev":"in","asked":24,"got":24,"us":700,"hex":"00030123456789abcdef01234567000f0c0f303130350102"})",
        R"({"t":59000,"ev":"in","asked":0,"got":40,"us":0,"hex":"00000000000000000000000000000000000000000000000000000000000000000000000000000000","dropped":true})",
        R"({"t":60000,"ev":"data","kind":"G","byte1":0,"frames":2,"bytes":100,"sha256":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","numbering":true,"first":"4700000161","last":"4700000262","us":900})",
        R"({"t":61000,"ev":"out","size":64,"hex":"47ffffff00000064","ok":true})",
        R"({"t":61010,"ev":"drain","result":"empty","us":5})",
    });
    ASSERT_TRUE(script);
    EXPECT_EQ(script->port, QStringLiteral("/dev/ttyACM0"));
    EXPECT_TRUE(script->pluggedAtStart);
    ASSERT_EQ(stepKinds(*script), (QList<Kind>{Kind::Say, Kind::Expect, Kind::Say, Kind::ExpectData, Kind::Expect}));
    const QList<ReplayStep> &steps = script->steps;
    EXPECT_EQ(steps[0].bytes, QByteArray("\r\n"));
    EXPECT_EQ(steps[0].at, 25); // between the open and the purge
    EXPECT_EQ(steps[1].bytes, QByteArray("info") + QByteArray(60, '\0'));
    EXPECT_EQ(steps[2].at, 750); // when the read had them all
    ASSERT_EQ(steps[2].bytes.size(), 64) << "the answer and the packet's tail in one piece";
    EXPECT_EQ(steps[2].bytes.mid(24), QByteArray(40, '\0'));
    EXPECT_EQ(steps[3].frames, 2);
    EXPECT_EQ(steps[3].length, 100);
    EXPECT_EQ(steps[3].dataKind, 'G');
    EXPECT_EQ(steps[3].first, QByteArray::fromHex("4700000161") + QByteArray(59, '\0'));
    EXPECT_EQ(steps[3].endsAt, 60900);
    EXPECT_EQ(steps[4].bytes.left(8), QByteArray::fromHex("47ffffff00000064"));
}

// The port goes where the trace first shows it gone (a hang-up, a path that
// is not there, a port missing from the list) and comes back where it shows
// it again; exchanges with other ports are not the detector's.
TEST(ReplayScriptTest, UnplugsAndPlugsBackWhereTheTraceShowsIt)
{
    const std::optional<ReplayScript> script = parseTrace({
        R"({"t":1,"ev":"ports","ports":[{"path":"/dev/ttyACM0","id":"x"},{"path":"/dev/ttyACM1","id":"x"}]})",
        R"({"t":2,"ev":"open","port":"/dev/ttyACM0","ok":true})",
        R"({"t":3,"ev":"out","size":64,"hex":"696e666f","ok":true})",
        R"({"t":4,"ev":"in","asked":24,"got":3,"us":1000000,"hex":"414243"})",
        R"({"t":5,"ev":"open","port":"/dev/ttyACM1","ok":true})",
        R"({"t":6,"ev":"out","size":64,"hex":"696e666f","ok":true})",
        R"({"t":7,"ev":"in","asked":24,"got":24,"us":10,"hex":"00030123456789abcdef01234567000f0c0f303130350102"})",
        R"({"t":8,"ev":"open","port":"/dev/ttyACM0","ok":true})",
        R"({"t":9,"ev":"out","size":64,"hex":"50ffffff00000064","ok":true})",
        R"({"t":10,"ev":"drain","result":"gone","us":5})",
        R"({"t":11,"ev":"open","port":"/dev/ttyACM0","ok":false,"error":"No such file or directory","exists":false})",
        R"({"t":12,"ev":"ports","ports":[{"path":"/dev/ttyACM1","id":"x"}]})",
        R"({"t":3000000,"ev":"ports","ports":[{"path":"/dev/ttyACM0","id":"x"},{"path":"/dev/ttyACM1","id":"x"}]})",
        R"({"t":3000100,"ev":"open","port":"/dev/ttyACM0","ok":true})",
        R"({"t":3000200,"ev":"out","size":64,"hex":"696e666f","ok":true})",
        R"({"t":3000300,"ev":"in","asked":24,"got":-1,"us":3,"hex":""})",
        R"({"t":3000400,"ev":"out","size":64,"hex":"696e666f","ok":false,"us":2000000})",
    });
    ASSERT_TRUE(script);
    EXPECT_EQ(script->otherPorts, QStringList{QStringLiteral("/dev/ttyACM1")});
    ASSERT_EQ(stepKinds(*script), (QList<Kind>{Kind::Expect, Kind::Say, Kind::Expect, Kind::Unplug, Kind::PlugIn,
                                          Kind::Expect, Kind::Unplug}));
    EXPECT_EQ(script->steps[1].at, 4); // a short answer came before the read gave up
    EXPECT_EQ(script->steps[3].at, 10);
    EXPECT_EQ(script->steps[4].at, 3000000);

    // The other port played instead, named.
    const std::optional<ReplayScript> other = parseTrace({
        R"({"t":5,"ev":"open","port":"/dev/ttyACM1","ok":true})",
        R"({"t":6,"ev":"out","size":64,"hex":"696e666f","ok":true})",
        R"({"t":7,"ev":"out","size":64,"hex":"696e666f","ok":false,"us":2000000})",
    }, QStringLiteral("/dev/ttyACM1"));
    ASSERT_TRUE(other);
    EXPECT_EQ(stepKinds(*other), (QList<Kind>{Kind::Expect, Kind::Stall}));
}

TEST(ReplayScriptTest, RefusesWhatIsNoTraceItCanPlay)
{
    struct Row
    {
        const char *what;
        QByteArray trace;
        const char *reason;
    };
    const Row rows[] = {
        {"empty", "", "empty"},
        {"another file", "hello\nworld\n", "corvane-trace"},
        {"a newer format", R"({"format":"corvane-trace","version":2})" "\n", "version 2"},
        {"no port opened", kTraceHead + "\n" + R"({"t":1,"ev":"http","method":"GET"})" "\n", "never opens"},
        {"a bad line in the middle",
         kTraceHead + "\n{\"t\":1,\"ev\":\"open\",\"port\":\"/p\",\"ok\":true}\n{oops\n{\"t\":2,\"ev\":\"close\"}\n", "line 3"},
        {"a frame that is no hex", kTraceHead + "\n{\"t\":1,\"ev\":\"open\",\"port\":\"/p\",\"ok\":true}\n"
                                           "{\"t\":2,\"ev\":\"out\",\"size\":64,\"hex\":\"zz\",\"ok\":true}\n", "line 3"},
        {"a frame size past any integer (once undefined behaviour)",
         kTraceHead + "\n{\"t\":1,\"ev\":\"open\",\"port\":\"/p\",\"ok\":true}\n"
                 "{\"t\":5.59e57,\"ev\":\"out\",\"size\":5.59e57,\"hex\":\"00\",\"ok\":true}\n", "line 3"},
        {"answer bytes that do not match their count",
         kTraceHead + "\n{\"t\":1,\"ev\":\"open\",\"port\":\"/p\",\"ok\":true}\n"
                 "{\"t\":2,\"ev\":\"in\",\"asked\":24,\"got\":24,\"us\":1,\"hex\":\"00\"}\n", "line 3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString why;
        EXPECT_FALSE(parseReplayScript(row.trace, {}, &why));
        EXPECT_TRUE(why.contains(QLatin1StringView(row.reason))) << why.toStdString();
    }
    // A last line cut short by the program's end is passed over.
    QString why;
    const std::optional<ReplayScript> cut =
        parseReplayScript(kTraceHead + "\n{\"t\":1,\"ev\":\"open\",\"port\":\"/p\",\"ok\":true}\n{\"t\":2,\"ev\":\"ou", {}, &why);
    ASSERT_TRUE(cut) << why.toStdString();
    EXPECT_TRUE(cut->steps.isEmpty());
}
