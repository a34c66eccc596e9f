#pragma once

#include "device/DeviceIdentity.h"

#include <QList>

#include <optional>

namespace corvane {

// What the port said to one "info" request: the first 24 bytes that came,
// judged by isDetectorAnswer. Whatever followed them is not looked at. It
// reads like the detector's answer, if any, so that a caller may take it as
// one.
struct IdentityReply
{
    enum class Kind {
        Detector,
        AnotherDevice, // 24 bytes, but not as a detector answers (see isDetectorAnswer)
        NoAnswer,      // nothing, fewer than 24 bytes, or the port failed
    };
    Kind kind = Kind::NoAnswer;
    std::optional<IdentityAnswer> answer; // Kind::Detector only

    explicit operator bool() const { return answer.has_value(); }
    const IdentityAnswer *operator->() const { return &*answer; }
    const IdentityAnswer &operator*() const { return *answer; }
    operator std::optional<IdentityAnswer>() const { return answer; }
};

// Whether the answers a port gives, one request after another, make it the
// detector. A board on the detector's USB ID may say anything once: an
// answer counts only when it comes again alike (model, serial number and
// versions; byte 14 means nothing), which a board that streams text or
// answers with junk cannot do, and an echo is our own request. The detector
// identified before (`known`) needs no second request: its answer is
// compared with what it said then. Another device is one that gave two
// answers that are not the detector's (or not alike): one stray byte or a
// late answer overlapping the next request is not enough. A request that
// gets no answer ends the round as silence: the port may be starting up.
class IdentityJudge
{
public:
    enum class Verdict {
        AskAgain,      // ask the port once more
        Detector,      // answer() is the detector's
        AnotherDevice, // not the detector, for as long as it stays plugged in
        Silent,        // no answer: asked again later, while it may be starting up
    };
    // At most this many requests decide a round.
    static constexpr int kMostAsks = 3;

    explicit IdentityJudge(std::optional<DeviceIdentity> known = std::nullopt);

    Verdict take(const IdentityReply &reply);
    const std::optional<IdentityAnswer> &answer() const { return m_answer; }

private:
    std::optional<DeviceIdentity> m_known;
    QList<IdentityAnswer> m_plausible;
    std::optional<IdentityAnswer> m_answer;
    int m_asks = 0;
    int m_strikes = 0;
};

} // namespace corvane
