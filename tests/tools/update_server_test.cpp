// corvane-update-server as a program: usage, bad options, the content it
// serves per model.
#include "CliRunner.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include "update/CurlHttpTransport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using corvane::test::CliRun;
using corvane::test::CliRunner;

// Each row runs the program once and checks how it ends: the help text exits with 0, a refused
// command line with 2. The output must hold a fragment naming the reason, so port 70000 has to be
// answered with the range 0..65535 and not just with a failure.
TEST(UpdateServerProgram, Usage)
{
    struct Row
    {
        QStringList args;
        int exitCode;
        QByteArray output; // expected in standard output or error
    } rows[] = {
        {{u"--help"_s}, 0, "DIR/models/MODEL/database.version"},
        {{}, 2, "--content DIR is required"},
        {{u"--content"_s}, 2, "needs a value"},
        {{u"--content"_s, u"/tmp/x"_s, u"--port"_s, u"70000"_s}, 2, "0..65535"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"nonsense"_s}, 2, "unknown fault"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"status"_s}, 2, "needs a number"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"trickle"_s}, 2, "needs a number"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"elsewhere"_s}, 2, "needs a number"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"gzip@v9"_s}, 2, "unknown fault target"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"burst"_s}, 2, "needs a number"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"see-other=3"_s}, 2, "takes no value"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"elsewhere-host=a/b"_s}, 2, "needs a host"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"location="_s}, 2, "one header line"},
        {{u"--content"_s, u"/tmp/x"_s, u"--fault"_s, u"location=a\r\nX-Injected: 1"_s}, 2, "one header line"},
        // Loopback only: a peer for tests, never a service for the network.
        {{u"--content"_s, u"/tmp/x"_s, u"--listen"_s, u"0.0.0.0"_s}, 2, "loopback"},
        {{u"--content"_s, u"/tmp/x"_s, u"--listen"_s, u"192.168.1.1"_s}, 2, "loopback"},
        {{u"--content"_s, u"/tmp/x"_s, u"--listen"_s, u"::"_s}, 2, "loopback"},
        {{u"--content"_s, u"/tmp/x"_s, u"--listen"_s, u"localhost"_s}, 2, "loopback"},
        {{u"--bogus"_s}, 2, "unknown argument"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(u' ').toStdString());
        // A command line accepted by mistake could leave a server running, so the time limit turns
        // that into a failed check. The ASSERT below leaves the whole test, not just the row,
        // before an exit code is compared.
        const CliRun run = CliRunner("corvane-update-server").timeout(10000).run(row.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The two streams are joined, so a row does not say which of them carries the message.
        EXPECT_TRUE((run.stdOut + run.stdErr).contains(row.output));
    }
}

// A Location of any text, '@' and all; the target after the last '@'.
TEST(UpdateServerProgram, LocationFaultKeepsItsText)
{
    corvane::test::SimulatedServer server({u"location=mailto:a@b.example?x=<b>@post"_s, u"location=tel:1@probe"_s});
    ASSERT_TRUE(server.ready());
    corvane::CurlHttpTransport transport;
    const corvane::HttpReply probe = transport.get(server.updateUrl(), 1 << 20, {});
    EXPECT_EQ(probe.error, u"Сервер перенаправил на неверный адрес: tel:1"_s);
    // The body is a form field: %3D is an escaped '=', so d carries v=5.
    const corvane::HttpReply post = transport.post(server.updateUrl(), "d=v%3D5", 1 << 20, {});
    EXPECT_EQ(post.error, u"Сервер перенаправил на неверный адрес: mailto:a@b.example?x=<b>"_s);
    EXPECT_EQ(server.waitForJournal(2).size(), 2);
}
