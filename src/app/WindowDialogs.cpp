#include "app/WindowDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace corvane {

void WindowDialogs::messageBox(const QString &text, const QString &caption, Frontend::Icon icon)
{
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    switch (icon) {
    case Frontend::Icon::Error: boxIcon = QMessageBox::Critical; break;
    case Frontend::Icon::Warning: boxIcon = QMessageBox::Warning; break;
    case Frontend::Icon::Information: boxIcon = QMessageBox::Information; break;
    case Frontend::Icon::Question: boxIcon = QMessageBox::Question; break;
    }
    // No owner window, as the program's boxes have always been.
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

bool WindowDialogs::askYesNo(const QString &text, const QString &caption)
{
    // A warning, with Yes and No; only Yes goes on (Esc and the title bar say No).
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString WindowDialogs::getOpenFileName(QWidget *parent)
{
    // Every file is offered: the content is checked by its size, not its name.
    return QFileDialog::getOpenFileName(parent);
}

} // namespace corvane
