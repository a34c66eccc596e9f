#pragma once

#include "RecordingDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>

namespace corvane::test {

// Whether a label shows its text as the characters themselves, as a person
// would read them, rather than as markup.
inline bool showsPlainText(const QLabel &label)
{
    return label.textFormat() == Qt::PlainText
        || (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
}

// A real message box as the window shows it: its text, whether that is
// shown as text, and the size it asks for.
struct SeenBox
{
    QString text;
    bool plain = false;
    QSize labelSize; // the label's size hint
    QSize boxSize;   // the box's size hint
};

// The window's own dialogs, each box shown for real, looked at and closed;
// every box is recorded as RecordingDialogs records it as well.
class ShowingDialogs : public RecordingDialogs
{
public:
    void messageBox(const QString &text, const QString &caption, Frontend::Icon icon) override
    {
        RecordingDialogs::messageBox(text, caption, icon);
        lookSoon();
        WindowDialogs::messageBox(text, caption, icon);
    }

    QList<SeenBox> seen;

private:
    // The box is up once its own event loop turns.
    void lookSoon()
    {
        QTimer::singleShot(0, [this] {
            QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                lookSoon();
                return;
            }
            SeenBox found;
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                found.text = label->text();
                found.plain = showsPlainText(*label);
                found.labelSize = label->sizeHint();
            }
            found.boxSize = box->sizeHint();
            seen.append(found);
            box->accept();
        });
    }
};

} // namespace corvane::test
