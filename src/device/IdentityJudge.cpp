/*
 * Weighs a port's replies until they settle whether it is the detector. The caller passes each one
 * to take() and asks again while the verdict is AskAgain. Counts and earlier answers stay in the
 * object, so a new round needs a new judge.
 */
#include "device/IdentityJudge.h"

namespace corvane {

IdentityJudge::IdentityJudge(std::optional<DeviceIdentity> known)
    : m_known(std::move(known))
{
}

IdentityJudge::Verdict IdentityJudge::take(const IdentityReply &reply)
{
    ++m_asks;
    switch (reply.kind) {
    case IdentityReply::Kind::NoAnswer:
        return Verdict::Silent;
    case IdentityReply::Kind::AnotherDevice:
        ++m_strikes;
        break;
    case IdentityReply::Kind::Detector: {
        const IdentityAnswer &now = *reply.answer;
        if (m_known && sameDetector(now.identity, *m_known)) {
            m_answer = now;
            return Verdict::Detector;
        }
        for (const IdentityAnswer &before : std::as_const(m_plausible)) {
            if (before.identity == now.identity) {
                m_answer = now;
                return Verdict::Detector;
            }
        }
        // A detector says the same thing every time it is asked.
        if (!m_plausible.isEmpty())
            ++m_strikes;
        // Kept even after a strike: replies A, B, A match on the third request, while A, B, C
        // reach two strikes.
        m_plausible.append(now);
        break;
    }
    }
    if (m_strikes >= 2)
        return Verdict::AnotherDevice;
    // Three requests always decide: two answers alike, or two strikes.
    Q_ASSERT(m_asks < kMostAsks);
    return m_asks < kMostAsks ? Verdict::AskAgain : Verdict::AnotherDevice;
}

} // namespace corvane
