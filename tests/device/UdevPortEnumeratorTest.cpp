#include "device/UdevPortEnumerator.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

// Asks the kernel to announce a device again ("change"), as a plugged or
// reconfigured device would. Root only; false where sysfs is read-only.
bool announce(const QString &uevent)
{
    QFile file(uevent);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write("change") == 6;
}

TEST(UdevPortEnumerator, FindsWhatTheSysfsSearchFinds)
{
    auto watched = UdevPortEnumerator::create();
    if (!watched)
        GTEST_SKIP() << "no uevent monitor can be opened here";
    EXPECT_EQ(watched->enumerate(), SysfsPortEnumerator().enumerate());
}

TEST(UdevPortEnumerator, SearchesAgainOnlyWhenATtyIsAnnounced)
{
    auto watched = UdevPortEnumerator::create();
    if (!watched)
        GTEST_SKIP() << "no uevent monitor can be opened here";
    const auto first = watched->enumerate();
    EXPECT_EQ(watched->searches(), 1);
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_EQ(watched->enumerate(), first);
    EXPECT_EQ(watched->searches(), 1) << "nothing changed, so nothing was searched";

    const QString tty = u"/sys/class/tty/tty1/uevent"_s;
    const QString other = u"/sys/class/mem/null/uevent"_s;
    if (!QFileInfo(tty).isWritable() || !QFileInfo(other).isWritable())
        GTEST_SKIP() << "cannot make the kernel announce a device here (not root, or sysfs read-only)";

    struct Case
    {
        QString uevent;
        int searchesAfter;
    };
    const Case cases[] = {
        {other, 1}, // another subsystem: the last search still holds
        {tty, 2},   // a tty came, went or changed
        {other, 2},
        {tty, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uevent.toStdString());
        ASSERT_TRUE(announce(c.uevent));
        // The kernel queues the event on the monitor before the write returns.
        EXPECT_EQ(watched->enumerate(), first);
        EXPECT_EQ(watched->searches(), c.searchesAfter);
        EXPECT_EQ(watched->enumerate(), first);
        EXPECT_EQ(watched->searches(), c.searchesAfter) << "one announcement, one search";
    }
}

} // namespace
