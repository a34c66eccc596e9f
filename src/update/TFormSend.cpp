/*
 * Runs the feedback window: entries are limited while they change, checked on a click of the send
 * button and handed on as one body. The change signals of the e-mail and message edits lead to
 * slots that correct the text in place, so the click handler reads texts already cut down. What it
 * accepts leaves through the hooks from setHooks; until they are set, a click neither warns nor
 * sends.
 */
#include "update/TFormSend.h"

#include "common/AppTexts.h"
#include "common/Frontend.h"
#include "resources/AppResources.h"
#include "ui_TFormSend.h"
#include "update/Feedback.h"

#include <QGuiApplication>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

void setPixelSize(QWidget *widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

} // namespace

TFormSend::TFormSend(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TFormSend>())
{
    ui->setupUi(this);
    // Closing any window but the main one only hides it.
    setAttribute(Qt::WA_QuitOnClose, false);

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    // Reaches every descendant, so the two larger sizes must be set after the loop, or it would
    // put them back to 16.
    for (QWidget *widget : findChildren<QWidget *>())
        setPixelSize(widget, 16);
    setPixelSize(ui->reMessage, 19);
    setPixelSize(ui->bbSendMess, 19);

    ui->lePhone->setMaxLength(feedback::kPhoneMaxLength);
    ui->leEmail->setMaxLength(feedback::kEmailMaxLength);
    ui->leUserName->setMaxLength(feedback::kNameMaxLength);
    // The pattern takes an empty text too. An edit does not own the validator it is given; as the
    // parent it deletes this one.
    ui->lePhone->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), ui->lePhone));
    ui->bbSendMess->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));

    const QPixmap picture = makerPicture();
    ui->Image1->setPixmap(picture.scaled(ui->Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    connect(ui->leEmail, &QLineEdit::textChanged, this, &TFormSend::leEmailChange);
    connect(ui->bbSendMess, &QPushButton::clicked, this, &TFormSend::bbSendMessClick);
    connect(ui->reMessage, &QTextEdit::textChanged, this, &TFormSend::limitMessage);
}

// Defined here, where Ui::TFormSend is complete: the unique_ptr cannot delete a type that is only
// declared.
TFormSend::~TFormSend() = default;

void TFormSend::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

void TFormSend::showEvent(QShowEvent *event)
{
    // Centred again at every show event, wherever the window was moved. On an area 1920 wide
    // starting at 0, a window 400 wide goes to x = 959 - 199 = 760.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

void TFormSend::leEmailChange()
{
    const QString typed = ui->leEmail->text();
    const QString cleaned = feedback::withoutRejectedEmailCharacters(typed);
    // Clean text is left alone: setText would move the caret and clear the undo history at each
    // key.
    if (cleaned == typed)
        return;
    // setText signals again; the second round finds nothing to remove.
    ui->leEmail->setText(cleaned);
    ui->leEmail->setCursorPosition(0);
}

void TFormSend::limitMessage()
{
    const QString text = ui->reMessage->toPlainText();
    const qsizetype excess = text.size() - feedback::kMessageMaxLength;
    if (excess <= 0)
        return;
    // Drop what was just typed or pasted: the characters before the caret;
    // when the caret is too near the start, the end of the text instead.
    QTextCursor cursor = ui->reMessage->textCursor();
    const int caret = cursor.position();
    // With 3 characters too many and the caret at 10, positions 7 to 10 are removed; with the
    // caret at 2, everything past the limit.
    if (caret >= excess) {
        cursor.setPosition(caret - int(excess));
        cursor.setPosition(caret, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(feedback::kMessageMaxLength);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void TFormSend::bbSendMessClick()
{
    // Another update, reset or message is running: its exchange and port
    // are taken.
    if (m_hooks.busy && m_hooks.busy())
        return;
    // Converted once, so that the check and the body get the same text.
    const QString message = feedback::messageWithCrLf(ui->reMessage->toPlainText());
    const feedback::EntryCheck check = feedback::checkEntries(ui->lePhone->text(), ui->leEmail->text(), message);
    if (check != feedback::EntryCheck::Accepted) {
        if (m_hooks.frontend)
            m_hooks.frontend->messageBox(
                feedback::entryWarning(check), UpdateTexts::tr("Внимание"), Frontend::Icon::Warning);
        return;
    }
    const QByteArray body =
        feedback::feedbackBody(ui->leUserName->text(), ui->lePhone->text(), ui->leEmail->text(), message);
    if (m_hooks.send)
        m_hooks.send(body);
}

} // namespace corvane
