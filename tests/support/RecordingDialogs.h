#pragma once

#include "app/WindowDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane::test {

struct ShownBox
{
    QString text;
    QString caption;
    Frontend::Icon icon;
};

// Stands in for the window's dialogs: records every box instead of showing
// it, answers the Yes/No question and the file dialog as scripted.
class RecordingDialogs : public WindowDialogs
{
public:
    void messageBox(const QString &text, const QString &caption, Frontend::Icon icon) override
    {
        boxes.append({text, caption, icon});
        if (onBox)
            onBox();
    }
    bool askYesNo(const QString &text, const QString &caption) override
    {
        questions.append(caption + QStringLiteral(": ") + text);
        return yesNoAnswer;
    }
    QString getOpenFileName(QWidget *) override
    {
        ++fileDialogs;
        return nextFile;
    }

    QString getSaveFileName(QWidget *, const QString &suggested) override
    {
        savesOffered.append(suggested);
        return nextSaveFile;
    }

    QList<ShownBox> boxes;
    QStringList savesOffered;
    QString nextSaveFile; // empty: the user cancels
    QStringList questions;
    bool yesNoAnswer = false;
    int fileDialogs = 0;
    QString nextFile;            // empty: the user cancels
    std::function<void()> onBox; // runs while the box is "open"
};

} // namespace corvane::test
