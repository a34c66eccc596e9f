#pragma once

#include <QString>

#include <optional>

namespace corvane {

// How long an operation still runs, judged from how long it has run and the
// share of it done, at the average rate so far (a steady stream, such as a
// transfer into the detector or a download, keeps a steady rate).
struct TimeLeft
{
    // Operations shorter than this show no estimate: it would only flicker.
    static constexpr qint64 kShowAfterMs = 3000;

    // Whole seconds left, rounded up; none while the operation is too young
    // to judge, has done nothing yet, or the share is not a share.
    static std::optional<qint64> secondsLeft(qint64 elapsedMs, double fractionDone);
    // "0:07", "12:34", "1:02:03".
    static QString format(qint64 seconds);
};

} // namespace corvane
