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

} // namespace corvane::bench
