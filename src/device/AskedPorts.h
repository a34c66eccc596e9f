#pragma once

#include "device/PortDiscovery.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace corvane {

// What the candidate ports said when they were asked who they are, each as
// it is plugged in now. Many boards share the detector's USB ID: such a
// board gets the identification request and nothing else, and once it has
// shown what it is it is not asked again until it has gone away and come
// back.
//
// A board that answers, but not as a detector answers, has shown it at once.
// One that does not answer may be the detector still starting up (just
// plugged in, or restarting after new firmware): it is asked again at about
// 1, 2, 4 and 8 seconds after its port appeared, and only then counts as
// silent for this plug. A port that appeared long before it was first asked
// (plugged in before the program started) has had that time: one silence is
// enough.
//
// A plug is told by the path and what it leads to: the inode and change time
// of the path itself and of the device node it resolves to, and the node's
// device number. The kernel (devtmpfs, devpts), udev (its links) and a
// simulator (its link) make these anew on every plug, so a device that came
// back under the same name and number is still a new plug. (New access
// rights on the node change its change time too: such a port is asked once
// more, which does no harm.) The later of the two change times is when the
// port appeared. A path that cannot be looked at is never remembered: it is
// asked again.
//
// The port that answered as the detector is not counted silent while it
// stays plugged in: a detector busy for a moment (after a firmware image,
// say) is asked again on the next search.
//
// While a write waits for its confirmation, the program is patient with
// every port but another device's: one that has fallen silent for this plug
// (a detector flashing its new firmware may take longer than the schedule
// above) is asked again every kPatientAskMs.
class AskedPorts
{
public:
    // Milliseconds on a clock that never jumps.
    using Clock = std::function<qint64()>;
    explicit AskedPorts(Clock clock = {});

    // Ages of a silent port's plug at which it is asked again.
    static constexpr std::array<qint64, 4> kAskAgainAtMs = {1000, 2000, 4000, 8000};
    // How often a silent port is asked while a write waits for its confirmation.
    static constexpr qint64 kPatientAskMs = 1000;

    enum class Verdict {
        Ask,           // not asked yet as it is plugged in now, or due again
        AskLater,      // silent so far; asked again in askAgainInMs
        Silent,        // silent for this plug
        AnotherDevice, // answered, but not as the detector
    };
    struct Standing
    {
        Verdict verdict = Verdict::Ask;
        qint64 askAgainInMs = 0;
    };
    // `patient`: while a write waits for its confirmation (see above).
    Standing standing(const QString &path, bool patient = false) const;

    qint64 now() const { return m_clock(); }
    // The port asked at `askedAt` (now()) did not answer, or not whole.
    void noAnswer(const QString &path, qint64 askedAt);
    // The port answered, but not as a detector does.
    void anotherDevice(const QString &path);
    // The detector answered on this port, as it is plugged in now.
    void answered(const QString &path);
    // Whether the path that the detector answered on leads to another plug
    // now (another device published there while the old one stays open).
    bool replaced(const QString &path) const;
    // Forgets the ports no longer among `records`: they have gone away.
    void keepOnly(const QList<PortRecord> &records);
    // How long until the soonest port still starting up is due again;
    // nothing when none is.
    std::optional<qint64> nextAskInMs() const;

    static QByteArray plugOf(const QString &path);
    // How long ago the port at `path` appeared, by its change times; 0 when
    // that cannot be told (or the clock says it is still to come).
    static qint64 plugAgeMs(const QString &path);

private:
    struct Plug
    {
        QByteArray key;
        qint64 appearedAt = 0;
        qint64 nextAskAt = -1; // -1: never again for this plug
        qint64 lastAskedAt = 0;
        bool anotherDevice = false;
    };
    Plug &plugAt(const QString &path, const QByteArray &key);
    bool isAnsweredPlug(const QString &path, const QByteArray &key) const;

    Clock m_clock;
    QHash<QString, Plug> m_plugs;
    QString m_answeredPath;
    QByteArray m_answeredPlug;
};

} // namespace corvane
