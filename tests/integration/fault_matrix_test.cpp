// The fault matrix: the real programs (the window offscreen and corvane-cli)
// against the detector simulator and the reference server, through the
// faults those can play. For every fault and both front ends: what a person
// sees, that nothing reaches the detector unless the operation should write
// it, that the user's chosen file is untouched, that the busy state is clear
// afterwards, and that the same operation goes through once the fault is
// gone. The longest time the window went without handling its events is
// printed for each row (measured, not judged: speed belongs to bench/).
#include "CliRunner.h"
#include "FaultMatrixRig.h"
#include "FaultMatrixRows.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

class FaultMatrix : public ::testing::TestWithParam<Fault>
{
};
TEST_P(FaultMatrix, Window)
{
    const Fault &fault = GetParam();
    const Setting setting(fault.file);
    qint64 gap = 0;
    {
        Window w;
        OtherServer other(fault);
        WindowPeers peers;
        peers.simArgs = fault.simArgs;
        peers.serverFaults = other.faults();
        peers.server = !fault.serverDown;
        peers.noServerBase = u"http://127.0.0.1:1"_s;
        peers.identify = fault.op != Op::Identify;
        w.start(peers);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        other.besides(w.server.get());
        if (w.server)
            offerNewerImages(*w.server);
        spoil(fault.desktop, qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
        std::unique_ptr<PortHolder> holder;
        if (fault.desktop == Desktop::PortHeld)
            holder = std::make_unique<PortHolder>(w.sim->link());
        denyPort(fault, *w.sim);
        EventPlayer events(fault, w.sim, w.server.get(), setting);
        events.step();
        QTimer during;
        during.setInterval(20);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (events.step())
                during.stop();
        });
        during.start();
        const GapMeter meter;
        {
            const NoFileOverride plain(withoutOverride(fault));
            w.run(fault.op, setting.path());
        }
        gap = meter.longestMs();
        during.stop();
        // What the operation ended with; a device swapped in afterwards is
        // then met by the watch as a plug of its own.
        const QString seen = w.seen();
        events.operationOver();
        if (fault.event == Event::SwappedAfterWrite && !events.done() && events.step())
            w.form().TimerTimer();
        EXPECT_TRUE(events.done() || fault.event == Event::FileChanges) << "the event never came";
        EXPECT_TRUE(seen.contains(fault.seen)) << seen.toStdString();
        checkWhatWasWritten(fault, *w.sim, events, setting);
        EXPECT_TRUE(other.untouched()) << "a request went to the other host";
        EXPECT_TRUE(w.idle()) << "the busy state stayed";
    }
    std::printf("[ repaint ] %s: longest gap %lld ms\n", fault.name, static_cast<long long>(gap));

    // The fault gone, the same operation goes through.
    const Setting good(File::Good);
    Window again;
    again.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    offerNewerImages(*again.server);
    again.run(fault.op, good.path());
    EXPECT_TRUE(again.seen().contains(doneText(fault.op))) << again.seen().toStdString();
}

TEST_P(FaultMatrix, Terminal)
{
    const Fault &fault = GetParam();
    const Setting setting(fault.file);
    QTemporaryDir home;
    QTemporaryDir laterHome; // the server of the second run knows no account of the first's
    const auto cli = [](const QTemporaryDir &home) {
        // The trickling server takes the slow rule's whole minute.
        return CliRunner()
            .timeout(120000)
            .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    };
    {
        auto sim = std::make_unique<SimulatedDetector>(fault.simArgs);
        ASSERT_TRUE(sim->ready());
        std::unique_ptr<SimulatedServer> server;
        QString base = u"http://127.0.0.1:1"_s;
        OtherServer other(fault);
        if (!fault.serverDown) {
            server = std::make_unique<SimulatedServer>(other.faults());
            ASSERT_TRUE(server->ready());
            other.besides(server.get());
            offerNewerImages(*server);
            base = server->base();
        }
        spoil(fault.desktop, home.filePath(u"config"_s), home.filePath(u"data"_s));
        std::unique_ptr<PortHolder> holder;
        if (fault.desktop == Desktop::PortHeld)
            holder = std::make_unique<PortHolder>(sim->link());
        denyPort(fault, *sim);
        EventPlayer events(fault, sim, server.get(), setting);
        events.step();
        const QString link = sim->link();
        CliRunner runner = cli(home).then([&events](const CliRun &) { return events.step(); });
        if (withoutOverride(fault))
            runner.wrappedIn(NoFileOverride::wrapper());
        const CliRun run = runner.run(QStringList{u"--port"_s, link, u"--server"_s, base}
                                      + cliArguments(fault.op, setting.path()));
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.bySignal);
        events.operationOver();
        if (fault.event == Event::SwappedAfterWrite)
            events.step();
        const bool succeeds = (fault.written && !fault.fails) || fault.succeeds
                              || (fault.op == Op::Reset && fault.seen == kNewPair);
        EXPECT_EQ(run.exitCode, succeeds ? 0 : 1) << run.err.toStdString();
        const QString seen = fault.terminalSeen.isEmpty() ? fault.seen : fault.terminalSeen;
        EXPECT_TRUE((run.out + run.err).contains(seen)) << (run.out + run.err).toStdString();
        checkWhatWasWritten(fault, *sim, events, setting);
        EXPECT_TRUE(other.untouched()) << "a request went to the other host";
    }

    // The fault gone, the same command goes through.
    const Setting good(File::Good);
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewerImages(server);
    const CliRun run = cli(laterHome).run(QStringList{u"--port"_s, sim.link(), u"--server"_s, server.base()}
                                 + cliArguments(fault.op, good.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE((run.out + run.err).contains(doneText(fault.op))) << (run.out + run.err).toStdString();
}

std::string rowName(const ::testing::TestParamInfo<Fault> &info)
{
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kFaults), rowName);

} // namespace
