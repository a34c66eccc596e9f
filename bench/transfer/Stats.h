#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvane::bench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

inline double minimum(const std::vector<double> &values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

inline double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The stretches of [from, to] between `events` (sorted), including the one
// before the first and the one after the last: a window that is still at
// the start is no more responsive.
inline std::vector<double> gapsMs(const std::vector<Clock::time_point> &events, Clock::time_point from,
                                  Clock::time_point to)
{
    std::vector<double> gaps;
    Clock::time_point previous = from;
    for (const Clock::time_point t : events) {
        if (t < from || t > to)
            continue;
        gaps.push_back(msBetween(previous, t));
        previous = t;
    }
    gaps.push_back(msBetween(previous, to));
    return gaps;
}

inline double longestGapMs(const std::vector<Clock::time_point> &events, Clock::time_point from,
                           Clock::time_point to)
{
    return maximum(gapsMs(events, from, to));
}

} // namespace corvane::bench
