// The three ways again on a port that only spends a fixed CPU time per
// frame: what the layers above the port cost, nearly free of the noise of
// the kernel and the simulator.
#include "Bench.h"

#include "app/Startup.h"
#include "app/TMainForm.h"
#include "cli/TerminalFrontend.h"
#include "content/FileFlows.h"
#include "device/DeviceProtocol.h"
#include "device/SerialTransport.h"
#include "device/Transfer.h"
#include "trace/Trace.h"
#include "trace/TracingSerialTransport.h"
#include "common/Sha256.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace corvane::bench {

namespace {

// A port that takes a fixed time per frame, spent on this CPU as a write(2)
// to a pty is, and that nothing else on the machine slows down more for one
// way than for another. With the bare loop's own time per frame it shows
// what the layers above the port add, with little of the noise of the real
// runs.
class PacedTransport : public SerialTransport
{
public:
    explicit PacedTransport(double nsPerFrame)
        : m_perFrame(std::chrono::nanoseconds(qint64(nsPerFrame)))
    {
    }
    bool open(const QString &) override { return true; }
    bool configure() override { return true; }
    bool writeFrame(const char *data, int size) override
    {
        const Clock::time_point until = Clock::now() + m_perFrame;
        m_check += data[size - 1]; // the frame is read, as write(2) would
        while (Clock::now() < until) {
        }
        return true;
    }
    // Every frame is taken as it is written: nothing stays queued.
    Drain drainOutput() override { return Drain::Empty; }
    qint64 read(char *, qint64, int) override { return 0; }
    void close() override {}
    bool isOpen() const override { return true; }

private:
    Clock::duration m_perFrame;
    unsigned char m_check = 0;
};

} // namespace

double runModel(Bench &b, ModelWay way, double nsPerFrame, const QString &folder)
{
    PacedTransport port(nsPerFrame);
    const ContentFileKind &kind = databaseFileKind();
    Clock::time_point t0, t1;
    switch (way) {
    case ModelWay::Bare: {
        DevicePacket frame;
        std::uint32_t number = 1;
        t0 = Clock::now();
        for (qsizetype at = 0; at < b.content.size(); at += proto::kPayloadSize, ++number) {
            makeDataPacket(frame, proto::kKindDatabase, 0x00, number, b.content.constData() + at,
                           int(qMin<qsizetype>(proto::kPayloadSize, b.content.size() - at)));
            port.writeFrame(frame.data(), proto::kFrameSize);
        }
        const DevicePacket closing = makeClosingPacket(proto::kKindDatabase, std::uint32_t(b.content.size()));
        port.writeFrame(closing.data(), proto::kFrameSize);
        t1 = Clock::now();
        break;
    }
    case ModelWay::Terminal: {
        QDir().mkpath(folder);
        const StderrToFile redirect(folder + u"/stderr.txt"_s);
        TerminalFrontend frontend;
        t0 = Clock::now();
        TransferBlock(port, frontend, b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        break;
    }
    case ModelWay::TerminalTraced: {
        // The same transfer with the port wrapped as --trace wraps it.
        QDir().mkpath(folder);
        const StderrToFile redirect(folder + u"/stderr.txt"_s);
        TerminalFrontend frontend;
        QString why;
        const std::unique_ptr<Trace> trace = Trace::start(folder + u"/model-trace.jsonl"_s, u"bench"_s, why);
        if (!trace) {
            b.fail(u"model, traced"_s, why);
            return 0.0;
        }
        TracingSerialTransport traced(std::make_unique<PacedTransport>(nsPerFrame), *trace);
        t0 = Clock::now();
        TransferBlock(traced, frontend, b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        break;
    }
    case ModelWay::Window: {
        StartupOptions options;
        options.startupPauseMs = 0;
        options.port = folder + u"/no-port"_s;
        options.dialogs = std::make_shared<BenchDialogs>(b.contentFile);
        UpdaterWindows windows(options);
        windows.mainForm().show();
        settle(50);
        t0 = Clock::now();
        TransferBlock(port, windows.mainForm(), b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        break;
    }
    }
    return msBetween(t0, t1);
}

namespace {

// A port that takes every frame at once and does nothing with it.
class NullTransport : public SerialTransport
{
public:
    bool open(const QString &) override { return true; }
    bool configure() override { return true; }
    bool writeFrame(const char *data, int size) override
    {
        m_check += data[size - 1];
        return true;
    }
    Drain drainOutput() override { return Drain::Empty; }
    qint64 read(char *, qint64, int) override { return 0; }
    void close() override {}
    bool isOpen() const override { return true; }

private:
    unsigned char m_check = 0;
};

double loopMs(SerialTransport &port, const QByteArray &content, const QByteArray &sha256)
{
    DevicePacket frame;
    std::uint32_t number = 1;
    const Clock::time_point t0 = Clock::now();
    // As TransferBlock announces it (its hash is made for the history, traced or not).
    port.contentFollows(content, sha256);
    for (qsizetype at = 0; at < content.size(); at += proto::kPayloadSize, ++number) {
        makeDataPacket(frame, proto::kKindDatabase, 0x00, number, content.constData() + at,
                       int(qMin<qsizetype>(proto::kPayloadSize, content.size() - at)));
        port.writeFrame(frame.data(), proto::kFrameSize);
    }
    const DevicePacket closing = makeClosingPacket(proto::kKindDatabase, std::uint32_t(content.size()));
    port.writeFrame(closing.data(), proto::kFrameSize);
    return msBetween(t0, Clock::now());
}

} // namespace

TraceCost measureTraceCost(Bench &b, const QString &folder, int rounds)
{
    QDir().mkpath(folder);
    QString why;
    const std::unique_ptr<Trace> trace = Trace::start(folder + u"/cost-trace.jsonl"_s, u"bench"_s, why);
    if (!trace) {
        b.fail(u"trace cost"_s, why);
        return {};
    }
    NullTransport plain;
    TracingSerialTransport traced(std::make_unique<NullTransport>(), *trace);
    std::vector<double> plainMs, tracedMs;
    const QByteArray sha256 = Sha256::hash(b.content);
    for (int i = 0; i < rounds; ++i) {
        plainMs.push_back(loopMs(plain, b.content, sha256));
        tracedMs.push_back(loopMs(traced, b.content, sha256));
    }
    const double frames = double((b.content.size() + proto::kPayloadSize - 1) / proto::kPayloadSize + 1);
    // The least of the rounds: the cost itself, with the least of the machine's noise on it.
    return {minimum(plainMs) * 1e6 / frames, (minimum(tracedMs) - minimum(plainMs)) * 1e6 / frames,
            Sha256::accelerated()};
}

} // namespace corvane::bench
