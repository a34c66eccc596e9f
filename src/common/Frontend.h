#pragma once

#include <QString>

namespace corvane {

// What an operation may show a person. The main window and the terminal front
// end each implement it; tests implement it to record what a person would have
// seen. Operations never talk to widgets or the terminal directly.
class Frontend
{
public:
    enum class Icon { Error, Warning, Information, Question };

    virtual ~Frontend() = default;

    // The one-line status bar (`stbarWork`).
    virtual void setStatus(const QString &text) = 0;
    // A message box with an OK button and no owner window.
    virtual void messageBox(const QString &text, const QString &caption, Icon icon) = 0;
    // The default error report: an error that ended an operation, shown with
    // its own text; the program goes on running.
    virtual void errorReport(const QString &text) = 0;

    // The progress bar: the visible sign of a running operation. The busy
    // state itself is the session's operation guard.
    virtual void progressShow() = 0;
    virtual void progressHide() = 0;
    virtual void progressSetRange(int minimum, int maximum) = 0;
    virtual void progressSetPosition(int position) = 0;
    // One step forward; holds at the maximum. Cheap: called once per packet.
    virtual void progressStep() = 0;
    // What one step stands for, for front ends that show bytes and rates.
    virtual void progressUnits(qint64 totalBytes, int bytesPerStep)
    {
        Q_UNUSED(totalBytes)
        Q_UNUSED(bytesPerStep)
    }

    // Work events of the HTTP client while an answer arrives: the bytes read
    // so far and the announced length (-1 when none). The exchange moves the
    // bar itself (range 0..60, one step per event); front ends that show
    // bytes may use these.
    virtual void httpWork(qint64 received, qint64 total)
    {
        Q_UNUSED(received)
        Q_UNUSED(total)
    }

    // Let the user interface breathe (repaint, input, timers) during a long
    // operation and during every wait on the port. Callers pump at a bounded
    // interval, not per byte.
    virtual void pumpEvents() = 0;

    // The only confirmation question of the program.
    virtual bool askYesNo(const QString &text, const QString &caption) = 0;
};

} // namespace corvane
