#include "app/WindowDialogs.h"

#include "common/AppTexts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace corvane {

namespace {

// A box's label wraps at spaces only: a word longer than a line (a long
// sound name, a path) would be cut off at the box's edge. Such words get
// zero-width break points every so many characters.
QString wrappable(const QString &text)
{
    constexpr int kLongestUnbroken = 40;
    QString out;
    out.reserve(text.size() + text.size() / kLongestUnbroken);
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestUnbroken && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

} // namespace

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
    QMessageBox box(boxIcon, caption, wrappable(text), QMessageBox::Ok);
    // A box often names what a server or a file said: text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool WindowDialogs::askYesNo(const QString &text, const QString &caption)
{
    // A warning, with Yes and No; only Yes goes on (Esc and the title bar say No).
    QMessageBox box(QMessageBox::Warning, caption, wrappable(text), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString WindowDialogs::getOpenFileName(QWidget *parent)
{
    // Every file is offered: the content is checked by its size, not its name.
    return QFileDialog::getOpenFileName(parent);
}

} // namespace corvane

namespace corvane {

QString WindowDialogs::getSaveFileName(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(
        parent, WindowTexts::tr("Сохранить отчёт"), suggested, WindowTexts::tr("Текст (*.txt);;Все файлы (*)"));
}

} // namespace corvane
