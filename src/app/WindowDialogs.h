#pragma once

#include "common/Frontend.h"

#include <QString>

class QWidget;

namespace corvane {

// The modal dialogs the windows open. The default shows real dialogs; the
// window tests substitute one that records what a person would have seen.
class WindowDialogs
{
public:
    virtual ~WindowDialogs() = default;
    virtual void messageBox(const QString &text, const QString &caption, Frontend::Icon icon);
    virtual bool askYesNo(const QString &text, const QString &caption);
    // Empty when the user cancels.
    virtual QString getOpenFileName(QWidget *parent);
    // Where to save a file, `suggested` offered first; empty when the user cancels.
    virtual QString getSaveFileName(QWidget *parent, const QString &suggested);
};

} // namespace corvane
