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

    void setStatus(const QString &text) override { statuses.append(text); }
    void messageBox(const QString &text, const QString &caption, Icon icon) override
    {
        boxes.append({text, caption, icon});
        if (insideMessageBox)
            insideMessageBox();
    }
    void errorReport(const QString &text) override { errorReports.append(text); }
    void progressShow() override { busy = true; }
    void progressHide() override { busy = false; }
    void progressSetRange(int, int) override {}
    void progressSetPosition(int) override {}
    void progressStep() override {}
    bool isBusy() const override { return busy; }
    void pumpEvents() override { ++pumps; }
    bool askYesNo(const QString &, const QString &) override { return answerYes; }
};

} // namespace corvane::test
