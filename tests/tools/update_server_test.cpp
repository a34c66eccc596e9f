// corvane-update-server as a program: usage, bad options, the content it
// serves per model.
#include "CliRunner.h"
#include "SimulatedServer.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using corvane::test::CliRun;
using corvane::test::CliRunner;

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
        {{u"--bogus"_s}, 2, "unknown argument"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(u' ').toStdString());
        const CliRun run = CliRunner("corvane-update-server").timeout(10000).run(row.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_TRUE((run.stdOut + run.stdErr).contains(row.output));
    }
}
