#pragma once

// The simulated detector: a pseudo-terminal published at a fixed link, read
// in the event loop, answering info requests and taking content transfers.

#include "FrameAssembler.h"
#include "Journal.h"
#include "OtherBoard.h"
#include "SimOptions.h"
#include "StateStore.h"
#include "TransferTracker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace corvane::sim {

class Detector : public QObject
{
    Q_OBJECT
public:
    explicit Detector(SimOptions options, QObject *parent = nullptr);
    ~Detector() override;

    // Opens the journal and the state folder and plugs in.
    bool start(QString *error);
    // New pty, same link. Does nothing when already plugged in.
    bool plugIn(QString *error);
    // Removes the link and closes the pty, so the other side's writes fail.
    void unplug(const QString &reason);
    // Ends everything for exit: a transfer in progress is journalled as cut off.
    void stop();

    bool pluggedIn() const { return m_master >= 0; }

private:
    void readMaster();
    void processChunk(const char *data, qsizetype size);
    bool onFrame(const std::uint8_t *frame);
    void answerInfo(const std::uint8_t *frame);
    // Writes bytes to the program; how many went.
    qsizetype send(const QByteArray &bytes);
    void onTransferEnd(TransferReport &&report);
    // Reads the version tag of a database or firmware image; true when it had one.
    bool takeVersionFrom(const TransferReport &report);

    // Gone for a while after a firmware image, then back (--restart-after-firmware).
    void restart();
    void comeBack();

    void refillTokens();
    void pauseForRate();
    void resumeReading();

    bool publishLink(QString *error);
    void removeLink();
    void closePty();
    void say(const QString &line);
    void complain(const QString &line);

    SimOptions m_options;
    Identity m_identity;
    Journal m_journal;
    StateStore m_store;
    FrameAssembler m_assembler;
    TransferTracker m_tracker;

    int m_master = -1;
    int m_slave = -1;  // kept open so closing the program's side never hangs up the master
    QString m_tty;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_readBuffer;

    std::int64_t m_dataPackets = 0;
    bool m_everPlugged = false;
    bool m_stalled = false;  // reads nothing more until unplugged
    bool m_stopped = false;

    // Token bucket for --rate.
    double m_tokens = 0;
    double m_capacity = 0;
    QElapsedTimer m_clock;
    QTimer m_pauseTimer;

    bool m_restartDue = false;  // set by a firmware image that closed right
    QTimer m_restartTimer;
    // Another board in the detector's place, and a detector slow to start.
    OtherBoard m_board;
    QElapsedTimer m_sincePlug;
    // A real device's manners: busy after an image, flashing before a
    // restart, the first answer after a plug-in held back.
    QElapsedTimer m_sinceImage;
    bool m_flashing = false;
    QTimer m_flashTimer;
    int m_answersSincePlug = 0;
    bool m_answerHeld = false;
};

} // namespace corvane::sim
