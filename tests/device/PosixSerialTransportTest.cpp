#include "TestUtil.h"
#include "device/PosixSerialTransport.h"

#include "PtyPair.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::PtyPair;

namespace {

// Every byte value once, in frames of 64: among them the ones a cooked tty
// rewrites or swallows (CR, LF, ^C, ^D, ^Q, ^S, ^U, ^V, ^W, DEL, ^Z ...).
QByteArray everyByteValue()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    return all;
}

class PosixTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isValid());
        ASSERT_TRUE(port.open(pty.slavePath()));
        ASSERT_TRUE(port.isOpen());
        ASSERT_TRUE(port.configure()) << "a pty refuses DTR; that must not fail the settings";
    }

    PtyPair pty;
    PosixSerialTransport port;
};

TEST_F(PosixTransportTest, BytesCrossUnchangedBothWays)
{
    const QByteArray all = everyByteValue();
    for (int at = 0; at < all.size(); at += 64)
        ASSERT_TRUE(port.writeFrame(all.constData() + at, 64));
    EXPECT_EQ(pty.readMaster(all.size()), all) << "device-bound bytes must not be rewritten";

    ASSERT_TRUE(pty.writeMaster(all));
    QByteArray received(all.size(), '\0');
    EXPECT_EQ(port.read(received.data(), received.size(), 5000), all.size());
    EXPECT_EQ(received, all) << "bytes from the device must not be rewritten or held back";
    EXPECT_FALSE(pty.masterReadable(100)) << "nothing is echoed back to the device";
}

TEST_F(PosixTransportTest, LineSettings)
{
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B38400));
    EXPECT_EQ(::cfgetispeed(&tio), speed_t(B38400));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "no parity, one stop bit, no CTS/RTS";
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP), 0u) << "no XON/XOFF, no parity check";
}

TEST_F(PosixTransportTest, ReadStopsAtTimeOutWithWhatArrived)
{
    char buf[24];
    EXPECT_EQ(port.read(buf, sizeof buf, 50), 0) << "a silent peer";

    ASSERT_TRUE(pty.writeMaster(QByteArray(23, 'x')));
    EXPECT_EQ(port.read(buf, sizeof buf, 200), 23) << "a short answer reads short";

    ASSERT_TRUE(pty.writeMaster(QByteArray(30, 'y')));
    EXPECT_EQ(port.read(buf, sizeof buf, 200), 24) << "no more than asked";
    EXPECT_EQ(port.read(buf, sizeof buf, 200), 6) << "the rest stays for the next read";
}

TEST_F(PosixTransportTest, WritesThroughAFullQueueArriveWhole)
{
    // Far more than the pty holds, so writes meet a full queue, wait and go
    // on; the last write is larger than the whole queue and can only go out
    // in parts.
    constexpr int kFrames = 4000;
    QByteArray sent;
    for (int i = 0; i < kFrames; ++i) {
        QByteArray frame(64, char(i));
        frame[0] = char(i >> 8);
        sent += frame;
    }
    QByteArray block(300 * 1000, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + (i >> 9));
    QByteArray received;
    // Odd-sized reads free room that is no multiple of a frame.
    std::thread reader([&] { received = pty.readMaster(sent.size() + block.size(), 5000, 1000); });
    bool allWritten = true;
    for (int i = 0; i < kFrames && allWritten; ++i)
        allWritten = port.writeFrame(sent.constData() + i * 64, 64);
    allWritten = allWritten && port.writeFrame(block.constData(), int(block.size()));
    reader.join();
    EXPECT_TRUE(allWritten);
    sent += block;
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size() << " bytes";
}

// Writes 64-byte frames until one fails on a peer that never reads.
struct Stall
{
    int written = 0;          // frames that went before the failure
    int slicesInTheFailure = 0; // wait slices of the owner in the failed write
};
Stall writeUntilStalled(PosixSerialTransport &port, int &slices)
{
    const QByteArray frame(64, 'z');
    Stall stall;
    for (; stall.written < 100000; ++stall.written) {
        const int before = slices;
        const bool went = port.writeFrame(frame.constData(), 64);
        stall.slicesInTheFailure = slices - before;
        if (!went)
            break;
    }
    return stall;
}

TEST(PosixTransport, StalledPeerCostsOneWaitWithTheOwnerAliveInIt)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    PosixSerialTransport port(/*writeTimeoutMs=*/100);
    int slices = 0;
    port.setWaitSlice([&] {
        ++slices;
        return true; // the owner never gives up: only the time-out ends a wait
    });
    ASSERT_TRUE(port.open(pty.slavePath()));
    port.configure();
    const Stall stall = writeUntilStalled(port, slices);
    EXPECT_LT(stall.written, 100000) << "a peer that never reads must end in a failed write";
    EXPECT_GT(stall.written, 0);
    EXPECT_GT(stall.slicesInTheFailure, 0) << "the owner ran between the slices of the failed wait";

    // The frame after it (the closing packet) fails without a wait of its
    // own: the time-out marked the port as stalled. The kernel may still
    // move bytes it had queued on towards the reader (later on a busy
    // machine); a frame that gets room from that is not held up by the
    // stall, and may wait again once it has used it. What the reader gets
    // tells the two apart.
    const int slicesBefore = slices;
    const QByteArray frame(64, 'z');
    const bool closing = port.writeFrame(frame.constData(), 64);
    const qsizetype before = qsizetype(stall.written) * 64;
    const qsizetype arrived = pty.readMaster(before + 64, 1000, 4096).size();
    EXPECT_GE(arrived, before) << "every frame written before the stall arrives";
    if (arrived == before) {
        EXPECT_FALSE(closing);
        EXPECT_EQ(slices, slicesBefore) << "the port took nothing after the stall: no second wait";
    }

    // Once the detector reads again, so does the port.
    EXPECT_TRUE(port.writeFrame(frame.constData(), 64));
}

TEST(PosixTransport, ClosingAfterAFailedWriteDropsWhatTheDetectorDidNotTake)
{
    // On a USB port close() waits until the output queue has drained, for
    // the tty's closing wait (30 s); here the queue shows in what the reader
    // can still get after the close.
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    PosixSerialTransport port(/*writeTimeoutMs=*/50);
    int slices = 0;
    port.setWaitSlice([&] {
        ++slices;
        return true;
    });
    ASSERT_TRUE(port.open(pty.slavePath()));
    port.configure();
    const Stall stall = writeUntilStalled(port, slices);
    ASSERT_GT(stall.slicesInTheFailure, 0) << "the write failed by its time-out";
    port.close();
    const qsizetype queued = qsizetype(stall.written) * 64;
    EXPECT_LT(pty.readMaster(queued, 1000, 4096).size(), queued)
        << "what was still queued is discarded, not delivered after the close";

    // A port whose writes all went keeps its last frames: the closing
    // packet must reach the detector.
    ASSERT_TRUE(port.open(pty.slavePath()));
    port.configure();
    const QByteArray frame(64, 'k');
    ASSERT_TRUE(port.writeFrame(frame.constData(), 64));
    port.close();
    EXPECT_EQ(pty.readMaster(64, 2000, 4096), frame);
}

// The port's own count of queued bytes replaced by a script: a
// pseudo-terminal hands bytes straight to the other side, so its queue is
// always empty. Each look takes the next count; the last one stays.
class ScriptedQueuePort : public PosixSerialTransport
{
public:
    using PosixSerialTransport::PosixSerialTransport;
    QList<qint64> counts;
    mutable int looks = 0;

protected:
    qint64 outputQueued() const override
    {
        const qint64 count = counts.value(qMin<qsizetype>(looks, counts.size() - 1), 0);
        ++looks;
        return count;
    }
};

TEST(PosixTransport, DrainWaitsForTheOutputQueueWithTheOwnerAlive)
{
    using Drain = SerialTransport::Drain;
    struct Case
    {
        const char *what;
        QList<qint64> counts;
        bool ownerGivesUp;
        Drain drain;
        int looks; // at least
    };
    const Case cases[] = {
        {"empty at once", {0}, false, Drain::Empty, 1},
        {"emptying bit by bit", {20480, 1280, 64, 0}, false, Drain::Empty, 4},
        {"never empties: the write time-out ends it", {1280}, false, Drain::Full, 2},
        {"the owner abandons the wait", {1280}, true, Drain::Full, 1},
        {"the port cannot say (hung up)", {640, -1}, false, Drain::Gone, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        ASSERT_TRUE(pty.isValid());
        ScriptedQueuePort port(/*writeTimeoutMs=*/100);
        port.counts = c.counts;
        int slices = 0;
        port.setWaitSlice([&] {
            ++slices;
            return !c.ownerGivesUp;
        });
        ASSERT_TRUE(port.open(pty.slavePath()));
        port.configure();
        EXPECT_EQ(port.drainOutput(), c.drain);
        EXPECT_GE(port.looks, c.looks);
        EXPECT_GE(slices, port.looks - 1) << "the owner runs between two looks";
        if (c.ownerGivesUp) {
            EXPECT_EQ(slices, 1);
        }
    }

    // The real count: a pseudo-terminal's queue is empty; one whose other
    // side went away (a detector unplugged) cannot say.
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    PosixSerialTransport port;
    EXPECT_EQ(port.drainOutput(), Drain::Gone) << "a closed port";
    ASSERT_TRUE(port.open(pty.slavePath()));
    port.configure();
    ASSERT_TRUE(port.writeFrame(QByteArray(64, 'q').constData(), 64));
    EXPECT_EQ(port.drainOutput(), Drain::Empty);
    pty.closeMaster();
    EXPECT_EQ(port.drainOutput(), Drain::Gone);
}

TEST(PosixTransport, OwnerCanAbandonAWait)
{
    PtyPair pty;
    PosixSerialTransport port;
    ASSERT_TRUE(port.open(pty.slavePath()));
    port.configure();
    int slices = 0;
    port.setWaitSlice([&] { return ++slices < 3; });
    char buf[24];
    EXPECT_EQ(port.read(buf, sizeof buf, 60 * 1000), 0) << "a silent peer, abandoned after three slices";
    EXPECT_EQ(slices, 3);
}

TEST(PosixTransport, ClosedOrUnopenablePort)
{
    QTemporaryDir dir;
    PosixSerialTransport port;
    char buf[4];
    EXPECT_FALSE(port.open(dir.filePath(u"ttyACM0"_s)));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.configure());
    EXPECT_FALSE(port.writeFrame("info", 4));
    EXPECT_EQ(port.read(buf, 4, 10), -1);

    PtyPair pty;
    ASSERT_TRUE(port.open(pty.slavePath()));
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.writeFrame("info", 4));
}

TEST(PosixTransport, OnlyATerminalIsAPort)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"notes.txt"_s);
    const QByteArray notes = "a person's notes\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(notes);
    }
    const QString fifo = dir.filePath(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case
    {
        const char *what;
        QString path;
    };
    const Case cases[] = {
        {"regular file", file},
        {"/dev/zero", u"/dev/zero"_s},
        {"/dev/null", u"/dev/null"_s},
        {"a directory", dir.path()},
        {"a FIFO", fifo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PosixSerialTransport port;
        EXPECT_FALSE(port.open(c.path));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.openError(), corvane::test::shown("DeviceTexts", "not a serial port (not a terminal device)"));
        EXPECT_FALSE(port.writeFrame("info", 4)) << "nothing is written";
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), notes) << "the file is unchanged";

    // A missing port and one held by another program say why.
    PosixSerialTransport port;
    EXPECT_FALSE(port.open(dir.filePath(u"ttyACM9"_s)));
    EXPECT_EQ(port.openError(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    PtyPair pty;
    PosixSerialTransport holder;
    ASSERT_TRUE(holder.open(pty.slavePath()));
    EXPECT_FALSE(port.open(pty.slavePath()));
    EXPECT_EQ(port.openError(), corvane::test::shown("DeviceTexts", "in use by another program"));
    EXPECT_FALSE(port.openDenied());
}

// The calling thread without CAP_SYS_ADMIN while one lives: root's opens
// pass an exclusive tty all the same, a user's do not.
class WithoutSysAdmin
{
public:
    WithoutSysAdmin()
    {
        if (::geteuid() != 0 || !capabilities(false, m_saved))
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[CAP_SYS_ADMIN / 32].effective &= ~(__u32(1) << (CAP_SYS_ADMIN % 32));
        m_lowered = capabilities(true, lowered);
    }
    ~WithoutSysAdmin()
    {
        if (m_lowered)
            capabilities(true, m_saved);
    }
    WithoutSysAdmin(const WithoutSysAdmin &) = delete;
    WithoutSysAdmin &operator=(const WithoutSysAdmin &) = delete;
    bool ready() const { return m_lowered || ::geteuid() != 0; }

private:
    static bool capabilities(bool set, __user_cap_data_struct *data)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
    }
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

TEST(PosixTransport, WhileItIsOpenNoOtherProgramOpensThePort)
{
    // Any open() of a cdc-acm port raises DTR and RTS, which we keep low:
    // while we hold the port, the kernel turns other openers away before the
    // driver sees them, whether or not they ask for the lock.
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    const QByteArray path = QFile::encodeName(pty.slavePath());
    PosixSerialTransport ours;
    ASSERT_TRUE(ours.open(pty.slavePath()));
    {
        const WithoutSysAdmin user;
        ASSERT_TRUE(user.ready());
        errno = 0;
        const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const int error = errno;
        if (other >= 0)
            ::close(other);
        EXPECT_LT(other, 0) << "another program's plain open() went through";
        EXPECT_EQ(error, EBUSY);
        PosixSerialTransport second;
        EXPECT_FALSE(second.open(pty.slavePath()));
        EXPECT_TRUE(second.openBusy());
        EXPECT_EQ(second.openError(), corvane::test::shown("DeviceTexts", "in use by another program"));
    }
    // Given back, the port is anyone's again, though the tty itself lives on.
    ours.close();
    {
        const WithoutSysAdmin user;
        const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(other, 0) << std::strerror(errno);
        if (other >= 0)
            ::close(other);
        PosixSerialTransport again;
        EXPECT_TRUE(again.open(pty.slavePath())) << again.openError().toStdString();
    }
}

TEST(PosixTransport, ClosingPutsTheTerminalSettingsBack)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &before), 0);
    {
        PosixSerialTransport port;
        ASSERT_TRUE(port.open(pty.slavePath()));
        ASSERT_TRUE(port.configure());
        termios raw{};
        ASSERT_EQ(::tcgetattr(pty.slaveFd(), &raw), 0);
        ASSERT_EQ(raw.c_lflag & ICANON, 0u) << "raw while it is ours";
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST(PosixTransport, ReopenReplacesTheDescriptor)
{
    PtyPair first, second;
    PosixSerialTransport port;
    ASSERT_TRUE(port.open(first.slavePath()));
    ASSERT_TRUE(port.open(second.slavePath()));
    port.configure();
    ASSERT_TRUE(port.writeFrame("info", 4));
    EXPECT_EQ(second.readMaster(4), "info");
    EXPECT_FALSE(first.masterReadable(0));

    // Reopening many times holds one descriptor, not one per open.
    const auto openDescriptors = [] { return QDir(u"/proc/self/fd"_s).count(); };
    const auto before = openDescriptors();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(port.open(i % 2 ? first.slavePath() : second.slavePath()));
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
