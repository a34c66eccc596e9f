// The ports as the link knows them, for a report: nothing is asked.

#include "device/DeviceLink.h"

namespace corvane {

// Walks the enumerator's list in its order and derives each state from what the link remembers.
// The identity and display are filled in for the connected port alone; other entries keep their
// defaults there.
QList<PortState> DeviceLink::knownPorts() const
{
    QList<PortState> states;
    for (const PortRecord &record : m_enumerator->enumerate()) {
        PortState state;
        state.record = record;
        if (!isCandidatePort(record)) {
            // Settled before m_asked is consulted, so the record of asked ports is looked up for
            // candidates only.
            state.state = PortState::State::OtherDevice;
        } else if (Connected && record.portPath == ComPortName) {
            // Matching the name is not enough: ComPortName keeps its value after the port is
            // closed, hence the check of Connected.
            state.state = PortState::State::Detector;
            state.identity = Identity;
            state.display = m_shown;
        } else {
            const AskedPorts::Standing standing = m_asked.standing(record.portPath);
            switch (standing.verdict) {
            case AskedPorts::Verdict::Ask:
                // Not asked as it is plugged in now.
                state.state = Connected ? PortState::State::DetectorFirst : PortState::State::Stopped;
                break;
            case AskedPorts::Verdict::AskLater:
                state.state = PortState::State::NoAnswer;
                // Set for this verdict alone; a Silent port reports the same NoAnswer state
                // without a time.
                state.askAgainInMs = standing.askAgainInMs;
                break;
            case AskedPorts::Verdict::Silent:
                state.state = PortState::State::NoAnswer;
                break;
            case AskedPorts::Verdict::AnotherDevice:
                state.state = PortState::State::NotDetector;
                break;
            }
        }
        states.append(state);
    }
    return states;
}

} // namespace corvane
