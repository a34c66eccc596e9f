#include "common/TimeLeft.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

TEST(TimeLeft, EstimatesFromTheAverageRateOnceOldEnough)
{
    struct Case
    {
        qint64 elapsedMs;
        double fraction;
        std::optional<qint64> left;
    };
    const Case cases[] = {
        {2999, 0.5, std::nullopt},    // too young to judge
        {3000, 0.5, 3},               // half done in 3 s: 3 s more
        {4000, 0.25, 12},             // a quarter in 4 s
        {10000, 1.0, 0},              // done
        {5000, 0.0, std::nullopt},    // nothing done yet: no rate
        {5000, -0.1, std::nullopt},   // not a share
        {5000, 1.5, std::nullopt},    // not a share
        {3500, 0.3333, 8},            // rounded up, never promising too little
        {3000, 1e-9, std::nullopt},   // a stalled start: no useful figure
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsedMs << " ms, " << c.fraction);
        EXPECT_EQ(TimeLeft::secondsLeft(c.elapsedMs, c.fraction), c.left);
    }
}

TEST(TimeLeft, FormatsMinutesAndHours)
{
    const std::pair<qint64, QString> cases[] = {
        {0, u"0:00"_s}, {7, u"0:07"_s}, {65, u"1:05"_s}, {754, u"12:34"_s}, {3723, u"1:02:03"_s}, {-5, u"0:00"_s},
    };
    for (const auto &[seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(TimeLeft::format(seconds), text);
    }
}
