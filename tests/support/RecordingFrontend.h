/*
 * Keeps in public fields what an operation tells its user interface, so that a test can compare it
 * afterwards. Texts and boxes are appended in call order, while progress calls overwrite the
 * current values or raise counters. Yes/No questions get the preset answerYes and are not
 * recorded.
 */
#pragma once

#include "common/Frontend.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane::test {

// Records what a person would have seen. A hook can run code inside a
// message box, as a timer tick does while a real box pumps events.
class RecordingFrontend : public Frontend
{
public:
    struct Box
    {
        QString text;
        QString caption;
        Icon icon;

        friend bool operator==(const Box &, const Box &) = default;
    };

    QStringList statuses;
    QList<Box> boxes;
    QStringList errorReports;
    bool busy = false;
    int pumps = 0;
    bool answerYes = false;
    std::function<void()> insideMessageBox;
    std::function<void()> insidePump;

    // The progress bar as the operation drove it.
    int progressMinimum = 0;
    int progressMaximum = 0;
    int progressPosition = 0;
    int progressSteps = 0;
    int progressShows = 0;
    // Stays -1 until progressUnits is called, which tells "never announced" from a total of 0.
    qint64 progressTotalBytes = -1;

    void setStatus(const QString &text) override { statuses.append(text); }
    void messageBox(const QString &text, const QString &caption, Icon icon) override
    {
        boxes.append({text, caption, icon});
        // The box is recorded first, so the hook already finds it last in boxes.
        if (insideMessageBox)
            insideMessageBox();
    }
    void errorReport(const QString &text) override { errorReports.append(text); }
    void progressShow() override
    {
        // Hiding clears busy but leaves progressShows, so a test can still tell that the bar was
        // up once the operation has ended.
        busy = true;
        ++progressShows;
    }
    void progressHide() override { busy = false; }
    void progressSetRange(int minimum, int maximum) override
    {
        progressMinimum = minimum;
        progressMaximum = maximum;
    }
    void progressSetPosition(int position) override { progressPosition = position; }
    void progressStep() override
    {
        ++progressSteps;
        // The position stops at the maximum while progressSteps counts on: with a maximum of 2,
        // three steps from 0 leave position 2 and steps 3.
        if (progressPosition < progressMaximum)
            ++progressPosition;
    }
    void progressUnits(qint64 totalBytes, int) override { progressTotalBytes = totalBytes; }
    bool isBusy() const { return busy; }
    void pumpEvents() override
    {
        ++pumps;
        if (insidePump)
            insidePump();
    }
    bool askYesNo(const QString &, const QString &) override { return answerYes; }
};

} // namespace corvane::test
