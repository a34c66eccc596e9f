// The detector after an image went into it: asked again on its port, and
// waited for when it went away to restart.

#include "device/DeviceLink.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <utility>

namespace corvane {

bool DeviceLink::identifyAfterWrite()
{
    const bool quietBefore = std::exchange(m_quietOpenError, true);
    const auto restore = qScopeGuard([&] { m_quietOpenError = quietBefore; });
    return IdentifyDevice();
}

bool DeviceLink::portGone()
{
    const QList<PortRecord> records = m_enumerator->enumerate();
    const bool listed = std::any_of(records.cbegin(), records.cend(), [this](const PortRecord &record) {
        return isCandidatePort(record) && record.portPath == ComPortName;
    });
    if (!listed)
        return true;
    const int handle = hComPort->handle();
    if (handle < 0)
        return false;
    pollfd port{handle, 0, 0};
    return ::poll(&port, 1, 0) > 0 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool DeviceLink::awaitDetector(const DeviceIdentity &who, int timeoutMs)
{
    // A detector still starting may miss its first request; a board that
    // is not the detector is not to be asked again and again.
    constexpr int kAsksPerPlug = 3;
    // Between two rounds over the ports: there is no event for "it answers
    // now", and the search's own events do not come everywhere.
    constexpr int kRoundMs = 250;

    const QString portBefore = ComPortName;
    const bool quietBefore = std::exchange(m_quietOpenError, true);
    const bool waitBefore = std::exchange(m_waitForHeld, false);
    m_awaitingDetector = true;
    const auto restore = qScopeGuard([&] {
        m_quietOpenError = quietBefore;
        m_waitForHeld = waitBefore;
        m_awaitingDetector = false;
    });
    // A dead handle keeps the port's name taken: the detector would come
    // back under another one.
    hComPort->close();

    const auto stopped = [this] { return m_cancelled || m_waiting.abandoned(); };
    const bool searched = m_enumerator->isSearch();
    struct Asked
    {
        QByteArray plug;
        int count = 0;
    };
    QHash<QString, Asked> asked;
    bool found = false;
    QElapsedTimer sinceRound;
    // The wait sleeps until an event: this one wakes it for each round.
    QTimer rounds;
    rounds.start(kRoundMs);
    m_waiting.until(
        [&] {
            if (sinceRound.isValid() && !sinceRound.hasExpired(kRoundMs))
                return false;
            sinceRound.start();
            for (const PortRecord &record : m_enumerator->enumerate()) {
                if (!isCandidatePort(record))
                    continue;
                const AskedPorts::Verdict before = m_asked.standing(record.portPath).verdict;
                if (searched && (before == AskedPorts::Verdict::Silent || before == AskedPorts::Verdict::AnotherDevice))
                    continue;
                Asked &port = asked[record.portPath];
                const QByteArray plug = AskedPorts::plugOf(record.portPath);
                if (plug != port.plug)
                    port = Asked{plug, 0};
                if (port.count >= kAsksPerPlug)
                    continue;
                // A port held for a moment (our own check, started when the
                // detector came back) is tried again next round, not counted.
                ComPortName = record.portPath;
                if (!OpenComPort())
                    continue;
                ++port.count;
                ConfigureComPort();
                std::optional<IdentityAnswer> answer = askIdentity();
                if (answer && answer->identity.ModelCode == who.ModelCode
                    && answer->identity.SerialNumber == who.SerialNumber) {
                    takeIdentity(*std::move(answer));
                    found = true;
                    return true;
                }
                hComPort->close();
                if (stopped())
                    return true;
            }
            return false;
        },
        timeoutMs);
    if (!found) {
        ComPortName = portBefore;
        return false;
    }
    Connected = true;
    Q_EMIT contentControlsEnabled(true);
    return true;
}

} // namespace corvane
