/*
 * Estimates the remaining time by proportion and formats it as a clock.
 */
#include "common/TimeLeft.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace corvane {

std::optional<qint64> TimeLeft::secondsLeft(qint64 elapsedMs, double fractionDone)
{
    // Written as !(x > 0.0) so that NaN is refused too.
    if (elapsedMs < kShowAfterMs || !(fractionDone > 0.0) || fractionDone > 1.0)
        return std::nullopt;
    // 10 s for a quarter done gives 10000 * 0.75 / 0.25 = 30000 ms, so 30 s.
    const double leftMs = double(elapsedMs) * (1.0 - fractionDone) / fractionDone;
    // Over a day means no useful rate yet (a stalled start): say nothing.
    if (leftMs > 86400.0 * 1000.0)
        return std::nullopt;
    return qint64(std::ceil(leftMs / 1000.0));
}

QString TimeLeft::format(qint64 seconds)
{
    // A negative count shows as "0:00".
    seconds = qMax<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

} // namespace corvane
