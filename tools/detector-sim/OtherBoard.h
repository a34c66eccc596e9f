#pragma once

// Another board on the detector's USB ID (0483:5740 is the STM32 virtual COM
// port of countless hobby boards, GPS modules and 3D printer boards), played
// on the pty instead of the detector: what a program may meet on such a port.
// Every frame it receives is journalled, so a test sees what reached it.

#include "FrameAssembler.h"
#include "Journal.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace corvane::sim {

class OtherBoard : public QObject
{
    Q_OBJECT
public:
    OtherBoard(BoardMode mode, Journal &journal, QObject *parent = nullptr);

    bool active() const { return m_mode != BoardMode::Detector; }
    // The pty's two sides, once plugged in; it chatters from then on.
    void plugged(int master, int slave);
    void unplugged();
    // Bytes the program wrote.
    void received(const char *data, qsizetype size);

    // What it says: the text lines of a chatty board, in turn, and the 24
    // bytes a junk24 board answers with (model 1, a database day of 255,
    // firmware bytes 1 to 4: read without a check, "Corvane 7X").
    static QList<QByteArray> chatterLines();
    static QByteArray junkAnswer();

private:
    void onFrame(const std::uint8_t *frame);
    void chatter();
    // False when the program's side stopped reading and its buffer is full.
    bool send(const QByteArray &bytes);

    BoardMode m_mode;
    Journal &m_journal;
    FrameAssembler m_assembler;
    QTimer m_chatter;
    int m_master = -1;
    int m_nextLine = 0;
};

} // namespace corvane::sim
