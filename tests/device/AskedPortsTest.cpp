#include "device/AskedPorts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

using Verdict = AskedPorts::Verdict;

// A port published as a symbolic link, as the simulator and udev publish
// theirs; a new link under the same name is a new plug.
class LinkedPort
{
public:
    LinkedPort() { plug(u"first"_s); }
    QString path() const { return m_dir.filePath(u"ttyACM0"_s); }
    // Points the path at a new node, renamed into place.
    void plug(const QString &node)
    {
        const QString target = m_dir.filePath(node);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QString temporary = path() + u".new"_s;
        QFile::remove(temporary);
        ASSERT_TRUE(QFile::link(target, temporary));
        ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path()).constData()), 0);
    }
    void unplug() { QFile::remove(path()); }

private:
    QTemporaryDir m_dir;
};

TEST(AskedPorts, ASilentPortIsAskedAgainWhileItMayBeStartingUp)
{
    // The plug has just appeared: its age is (about) nothing when first seen.
    LinkedPort port;
    qint64 now = 100000;
    AskedPorts asked([&now] { return now; });
    EXPECT_EQ(asked.standing(port.path()).verdict, Verdict::Ask);

    // Asked at these ages (each ask waits a second for its answer), it is
    // due again at the next point of 1, 2, 4 and 8 seconds, then never.
    struct Step
    {
        qint64 askedAtAge;
        qint64 nextAtAge; // -1: silent for this plug
    };
    const Step steps[] = {{0, 1000}, {1010, 2000}, {2020, 4000}, {4000, 8000}, {8030, -1}};
    const qint64 appeared = now;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.askedAtAge);
        now = appeared + step.askedAtAge;
        asked.noAnswer(port.path(), now);
        now += 1000; // the answer's time-out
        const AskedPorts::Standing standing = asked.standing(port.path());
        if (step.nextAtAge < 0) {
            EXPECT_EQ(standing.verdict, Verdict::Silent);
            EXPECT_FALSE(asked.nextAskInMs());
            continue;
        }
        // (The plug's age when first seen is a few milliseconds, not none.)
        const qint64 wait = qMax<qint64>(appeared + step.nextAtAge - now, 0);
        EXPECT_EQ(standing.verdict, wait > 0 ? Verdict::AskLater : Verdict::Ask);
        EXPECT_NEAR(double(standing.askAgainInMs), double(wait), 100.0);
        ASSERT_TRUE(asked.nextAskInMs());
        EXPECT_EQ(*asked.nextAskInMs(), standing.askAgainInMs);
    }

    // Plugged in anew under the same name: asked anew.
    port.plug(u"second"_s);
    EXPECT_EQ(asked.standing(port.path()).verdict, Verdict::Ask);
    asked.noAnswer(port.path(), now);
    EXPECT_EQ(asked.standing(port.path()).verdict, Verdict::AskLater);
}

TEST(AskedPorts, APortThatAppearedLongAgoIsSilentAtOnce)
{
    // /dev/null was made when the machine started, long before anyone asked.
    ASSERT_GT(AskedPorts::plugAgeMs(u"/dev/null"_s), 8000);
    AskedPorts asked;
    asked.noAnswer(u"/dev/null"_s, asked.now());
    EXPECT_EQ(asked.standing(u"/dev/null"_s).verdict, Verdict::Silent);
    EXPECT_FALSE(asked.nextAskInMs());
}

TEST(AskedPorts, AnotherDeviceIsToldAtOnceAndTheDetectorsPortIsNeverHeld)
{
    LinkedPort board;
    AskedPorts asked;
    asked.anotherDevice(board.path());
    EXPECT_EQ(asked.standing(board.path()).verdict, Verdict::AnotherDevice);
    EXPECT_FALSE(asked.nextAskInMs()) << "it answered: it is not starting up";
    asked.keepOnly({});
    EXPECT_EQ(asked.standing(board.path()).verdict, Verdict::Ask) << "gone, and forgotten";

    // The detector's own port, silent for a moment (busy after an image),
    // is asked again on the next search, however long it has been there.
    LinkedPort detector;
    asked.answered(detector.path());
    asked.noAnswer(detector.path(), asked.now());
    asked.anotherDevice(detector.path());
    EXPECT_EQ(asked.standing(detector.path()).verdict, Verdict::Ask);
}

TEST(AskedPorts, TheDetectorsPathLeadingElsewhereIsAReplacement)
{
    LinkedPort port;
    AskedPorts asked;
    EXPECT_FALSE(asked.replaced(port.path())) << "nothing answered yet";
    asked.answered(port.path());
    EXPECT_FALSE(asked.replaced(port.path()));
    port.plug(u"newcomer"_s);
    EXPECT_TRUE(asked.replaced(port.path()));
    port.unplug();
    EXPECT_FALSE(asked.replaced(port.path())) << "gone is not replaced: the watch sees it absent";
}

} // namespace
