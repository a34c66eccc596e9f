// The detector after content went into it: asked until it says that it
// holds what it was sent, and looked for when it went away to restart.

#include "device/DeviceLink.h"

#include "common/AppTexts.h"
#include "common/Frontend.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvane {

QString DeviceLink::awaitingAnswerStatus()
{
    return DeviceTexts::tr("Ожидание ответа прибора…");
}

QString DeviceLink::awaitingRestartStatus()
{
    return DeviceTexts::tr("Ожидание перезапуска прибора…");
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
    // A USB device pulled out (or restarting) hangs its tty up before the
    // system stops listing it.
    pollfd port{handle, 0, 0};
    return ::poll(&port, 1, 0) > 0 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

DeviceLink::BoundAnswer DeviceLink::askBound(std::optional<IdentityAnswer> *answer)
{
    IdentityReply reply = askIdentity();
    switch (reply.kind) {
    case IdentityReply::Kind::NoAnswer:
        return BoundAnswer::Silent;
    case IdentityReply::Kind::AnotherDevice:
        return BoundAnswer::Implausible;
    case IdentityReply::Kind::Detector:
        break;
    }
    if (!sameDetector(reply->identity, boundIdentity()))
        return BoundAnswer::Stranger;
    if (answer)
        *answer = std::move(reply.answer);
    return BoundAnswer::Same;
}

DeviceLink::Confirmation DeviceLink::confirmWrite(int limitMs,
                                                  const std::function<bool(const DeviceIdentity &)> &holds,
                                                  bool portWentAway)
{
    const QDeadlineTimer deadline(confirmLimit(limitMs));
    const QString writtenTo = ComPortName;
    const bool searched = m_enumerator->isSearch();
    const bool quietBefore = std::exchange(m_quietOpenError, true);
    const bool waitBefore = std::exchange(m_waitForHeld, false);
    m_awaitingDetector = true;
    const auto restore = qScopeGuard([&] {
        m_quietOpenError = quietBefore;
        m_waitForHeld = waitBefore;
        m_awaitingDetector = false;
    });
    setState(DetectorState::Confirming);

    // Once it waits, the status says for what, and the bar stands for the
    // running operation with "Отмена" beside it.
    QString said;
    const auto say = [&](const QString &status) {
        if (said.isEmpty()) {
            m_frontend.progressSetRange(0, 1);
            m_frontend.progressSetPosition(0);
            m_frontend.progressShow();
        }
        if (status != said)
            m_frontend.setStatus(status);
        said = status;
    };
    const auto finish = [&](Confirmation confirmation) {
        if (!said.isEmpty())
            m_frontend.progressHide();
        m_unconfirmedWrite = false;
        switch (confirmation) {
        case Confirmation::Confirmed:
            setState(DetectorState::Confirmed);
            // Back (perhaps on another port) and answering: the watch, which
            // may have seen it gone meanwhile, takes it as identified.
            Connected = true;
            Q_EMIT contentControlsEnabled(true);
            break;
        case Confirmation::NotConfirmed:
        case Confirmation::Stopped:
            setState(DetectorState::NotConfirmed);
            break;
        case Confirmation::Replaced:
            setState(DetectorState::Gone);
            break;
        }
        return confirmation;
    };
    // What the detector said, if it is the one written to: confirmed when it
    // holds what it was sent.
    const auto judge = [&](std::optional<IdentityAnswer> &answer) {
        const bool confirmed = !holds || holds(answer->identity);
        takeIdentity(*std::move(answer));
        return confirmed;
    };

    // Events that may end a wait between two rounds early: a port coming or
    // going.
    std::unique_ptr<QSocketNotifier> changes;
    if (const int handle = m_enumerator->changesHandle(); handle >= 0)
        changes = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
    bool changed = false;
    if (changes)
        QObject::connect(changes.get(), &QSocketNotifier::activated, [&changed] { changed = true; });
    const auto pause = [&](int ms) {
        changed = false;
        const int left = int(qMin<qint64>(ms, deadline.remainingTime()));
        return m_waiting.until([&changed] { return changed; }, qMax(left, 0)) != Waiting::Outcome::Abandoned;
    };

    bool gone = portWentAway;
    bool everAnswered = false;
    while (!stopped()) {
        if (!gone && (!hComPort->isOpen() || portGone()))
            gone = true;
        if (!gone) {
            std::optional<IdentityAnswer> answer;
            switch (askBound(&answer)) {
            case BoundAnswer::Same:
                everAnswered = true;
                // A late answer to a request sent before the write: the
                // detector has not yet come to the requests sent after it.
                if (!answeredSinceWrite() && !stopped())
                    continue;
                if (judge(answer))
                    return finish(Confirmation::Confirmed);
                // Still the old version: it may report the new one once its
                // commit is over.
                break;
            case BoundAnswer::Stranger:
                // Another detector where the image went: not the one written.
                if (!stopped())
                    return finish(Confirmation::Replaced);
                break;
            case BoundAnswer::Implausible:
            case BoundAnswer::Silent:
                // Busy committing, or flashing before it restarts.
                break;
            }
            if (stopped())
                break;
            if (deadline.hasExpired())
                return finish(Confirmation::NotConfirmed);
            say(awaitingAnswerStatus());
            if (!pause(kConfirmRoundMs))
                break;
            continue;
        }

        // Away: restarting, and back on its port or on another one. A dead
        // handle keeps the name taken, so that it would come back under
        // another one. Whatever it was still to answer went with it.
        hComPort->close();
        restartCounts({});
        say(awaitingRestartStatus());
        // Every candidate that may be the detector is asked when the start-up
        // schedule says so, patiently; nothing but "info" is sent.
        const QList<PortRecord> records = m_enumerator->enumerate();
        m_asked.keepOnly(records);
        std::optional<qint64> nextAsk;
        for (const PortRecord &record : records) {
            if (!isCandidatePort(record) || stopped())
                continue;
            const AskedPorts::Standing standing = m_asked.standing(record.portPath, true);
            if (searched && standing.verdict == AskedPorts::Verdict::AnotherDevice)
                continue;
            if (searched && standing.verdict == AskedPorts::Verdict::AskLater) {
                nextAsk = qMin(nextAsk.value_or(standing.askAgainInMs), standing.askAgainInMs);
                continue;
            }
            ComPortName = record.portPath;
            // A port held for a moment (our own check, started when the
            // detector came back) is tried again next round.
            if (!OpenComPort())
                continue;
            ConfigureComPort();
            const qint64 askedAt = m_asked.now();
            std::optional<IdentityAnswer> answer;
            const BoundAnswer said = askBound(&answer);
            if (said == BoundAnswer::Same) {
                everAnswered = true;
                gone = false;
                if (judge(answer))
                    return finish(Confirmation::Confirmed);
                break; // on this port from now on
            }
            hComPort->close();
            if (said == BoundAnswer::Silent)
                m_asked.noAnswer(record.portPath, askedAt);
            // Another detector back where the image went: the one written
            // has been replaced.
            if (said == BoundAnswer::Stranger && record.portPath == writtenTo && !stopped())
                return finish(Confirmation::Replaced);
        }
        if (!gone)
            continue;
        if (stopped())
            break;
        if (deadline.hasExpired()) {
            ComPortName = writtenTo;
            // Never back: gone, unless it answered with its old version first.
            return finish(everAnswered ? Confirmation::NotConfirmed : Confirmation::Replaced);
        }
        if (!pause(int(qBound<qint64>(qint64(1), nextAsk.value_or(kConfirmRoundMs), qint64(kConfirmRoundMs)))))
            break;
    }
    if (gone && !hComPort->isOpen())
        ComPortName = writtenTo;
    return finish(Confirmation::Stopped);
}

} // namespace corvane
