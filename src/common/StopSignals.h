#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane {

// SIGINT, SIGTERM and SIGHUP taken as requests to stop, handed to the event
// loop (through a pipe) instead of ending the program on the spot, so that
// the session decides: what runs before the first byte to the detector is
// cancelled at once; a write into the detector is finished first. Both
// front ends make one for their whole run. While the detector is being
// written, a second SIGINT still ends the program at once, for someone who
// means it. A signal the program was started to ignore (nohup) stays
// ignored; the previous handlers come back when the object goes.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Whether the detector is being written now (see above).
    static void setWriting(bool writing);
    // The first signal that came, 0 when none.
    static int received();
    // Ends the program as that signal would have; returns when none came.
    static void endAsReceived();

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvane
