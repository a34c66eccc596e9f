/*
 * Fills in the feedback window, clicks its button and looks at what comes out, with no server
 * involved. SendWindow joins the form to three hooks: a frontend that records message boxes, a
 * busy flag the test can switch, and a function that stores the body handed on. A click therefore
 * ends in a recorded warning, in a body in `sent`, or in neither while busy is set. The tests
 * cover the layout, the limits on typed text, the checks made before sending and the busy case.
 */
#include "RecordingFrontend.h"

#include "common/CodePage.h"
#include "update/TFormSend.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

struct SendWindow
{
    TFormSend form;
    test::RecordingFrontend frontend;
    bool busy = false;
    QList<QByteArray> sent;

    SendWindow()
    {
        // The hooks refer back to this object, so it must stay where it was built. The lambda
        // reads `busy` when it is called, which lets a test change the flag after the form is set
        // up.
        form.setHooks({&frontend, [this] { return busy; }, [this](const QByteArray &body) { sent.append(body); }});
    }
    template<typename T>
    T *child(const char *name)
    {
        // Matches both object name and type; asking for QWidget finds a control of whatever widget
        // class.
        return form.findChild<T *>(QString::fromLatin1(name));
    }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
    QTextEdit *message() { return child<QTextEdit>("reMessage"); }
    void click() { QTest::mouseClick(child<QPushButton>("bbSendMess"), Qt::LeftButton); }
};

} // namespace

TEST(SendWindow, ControlsAsLaidOut)
{
    SendWindow w;
    EXPECT_EQ(w.form.windowTitle(), u"Обратная связь"_s);
    // Equal minimum and maximum sizes fix the window at 449 by 364.
    EXPECT_EQ(w.form.minimumSize(), QSize(449, 364));
    EXPECT_EQ(w.form.maximumSize(), QSize(449, 364));
    EXPECT_EQ(w.form.palette().color(QPalette::Window), QColor(Qt::white));

    struct Row
    {
        const char *name;
        QRect geometry;
        int maxLength; // 0: not an edit
        QString label;
    };
    const Row rows[] = {
        {"reMessage", {7, 29, 434, 142}, 0, {}},
        {"bbSendMess", {247, 307, 171, 47}, 0, {}},
        {"lePhone", {13, 265, 153, 27}, 16, u"Телефон для связи:"_s},
        {"leEmail", {13, 327, 188, 27}, 255, u"Электронная почта:"_s},
        {"leUserName", {13, 198, 153, 27}, 64, u"Ваше имя:"_s},
    };
    QStringList tabOrder;
    // The focus chain runs in a ring through the window itself, so the walk stops on returning to
    // it. Widgets not named in the table are passed over, and the order comes from the chain, not
    // from the table.
    for (QWidget *at = w.form.nextInFocusChain(); at != &w.form; at = at->nextInFocusChain()) {
        for (const Row &row : rows)
            if (at->objectName() == QLatin1String(row.name))
                tabOrder.append(at->objectName());
    }
    EXPECT_EQ(tabOrder, (QStringList{u"reMessage"_s, u"bbSendMess"_s, u"lePhone"_s, u"leEmail"_s, u"leUserName"_s}));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *widget = w.child<QWidget>(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), row.geometry);
        if (row.maxLength == 0)
            continue;
        auto *edit = qobject_cast<QLineEdit *>(widget);
        EXPECT_EQ(edit->maxLength(), row.maxLength);
        EXPECT_EQ(edit->font().family(), u"Tahoma"_s);
        EXPECT_EQ(edit->font().pixelSize(), 16);
        // An edit's caption is found by the edit's own name plus "Label", as in lePhoneLabel.
        const auto *label = w.child<QLabel>((std::string(row.name) + "Label").c_str());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.label);
        // QRect::bottom() is the last pixel row inside the label, hence the extra 1. For lePhone
        // at top 265 the label must end at 262: 262 + 1 + 2 = 265.
        EXPECT_EQ(label->geometry().bottom() + 1 + 2, row.geometry.top()) << "label 2 pixels above";
    }
    EXPECT_EQ(w.message()->font().family(), u"Times New Roman"_s);
    EXPECT_EQ(w.message()->font().pixelSize(), 19);
    EXPECT_EQ(w.message()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const auto *button = w.child<QPushButton>("bbSendMess");
    EXPECT_EQ(button->text(), u"Отправить"_s);
    EXPECT_TRUE(button->font().bold());
    EXPECT_EQ(w.child<QLabel>("Label1")->text(), u"Написать сообщение: "_s);
    EXPECT_EQ(w.child<QLabel>("Label1")->pos(), QPoint(7, 4));
    const auto *image = w.child<QLabel>("Image1");
    EXPECT_EQ(image->geometry(), QRect(184, 198, 258, 89));
    EXPECT_FALSE(image->pixmap().isNull());
}

TEST(SendWindow, FieldsRefuseWhatTheyMayNotHold)
{
    SendWindow w;
    w.form.show();
    // Typing "$" removes it at once and puts the caret at the start; "@"
    // stays; the name changes nothing else.
    QTest::keyClicks(w.edit("leEmail"), u"ivan@mail.ru"_s);
    EXPECT_EQ(w.edit("leEmail")->text(), u"ivan@mail.ru"_s);
    EXPECT_EQ(w.edit("leEmail")->cursorPosition(), 12);
    for (const QString &rejected : {u"$"_s, u"%"_s, u"&"_s}) {
        // Puts the caret back at the end, so the 0 expected below comes from this rejection and
        // not from the round before.
        w.edit("leEmail")->end(false);
        QTest::keyClicks(w.edit("leEmail"), rejected);
        EXPECT_EQ(w.edit("leEmail")->text(), u"ivan@mail.ru"_s);
        EXPECT_EQ(w.edit("leEmail")->cursorPosition(), 0);
    }
    QTest::keyClicks(w.edit("leUserName"), u"$Ivan&"_s);
    // The name field accepts the very characters the e-mail field refuses.
    EXPECT_EQ(w.edit("leUserName")->text(), u"$Ivan&"_s);
    // Digits only, at most 16.
    QTest::keyClicks(w.edit("lePhone"), u"+7 (900) 12345678901234"_s);
    // The text typed has 18 digits. The plus, blanks and brackets are dropped, the first 16 digits
    // stay and the last two are lost.
    EXPECT_EQ(w.edit("lePhone")->text(), u"7900123456789012"_s);

    // The message holds at most 3000 characters; a paste past that is cut.
    w.message()->setPlainText(QString(2990, u'a'));
    // setPlainText leaves the caret at the start, so it is moved to make the insertion an append.
    // Of the 20 characters 10 still fit: 2990 + 10 = 3000.
    w.message()->moveCursor(QTextCursor::End);
    w.message()->insertPlainText(QString(20, u'b'));
    EXPECT_EQ(w.message()->toPlainText(), QString(2990, u'a') + QString(10, u'b'));
}

TEST(SendWindow, ChecksThenHandsOnTheBody)
{
    struct Row
    {
        const char *name;
        QString userName, phone, email, message;
        const char *warning; // start of the warning, or null when sent
        QByteArray body;
    };
    // The message needs 10 characters, with a line break counted as the two it becomes in the
    // body: "0123456\n7" is 7 + 2 + 1 = 10 and passes, while the nine of "012345678" do not. One
    // phone digit is contact enough, and an e-mail of blanks counts as none. Name and e-mail are
    // trimmed, the message keeps its blanks, and separators inside values go out unescaped.
    const Row rows[] = {
        {"no contact", u"Иван"_s, u""_s, u"  "_s, u"0123456789"_s, "Вы не ввели", {}},
        // Given, but shorter than the maker's form takes: named as such.
        {"an e-mail too short", u"Иван"_s, u""_s, u"a@b.c"_s, u"0123456789"_s,
         "Адрес электронной почты слишком короткий", {}},
        {"no message", u"Иван"_s, u"5"_s, u""_s, u"012345678"_s, "Вы не написали", {}},
        {"9 characters and a line break", u"Иван"_s, u"5"_s, u""_s, u"0123456\n7"_s, nullptr,
         "form_nam=" + toCp1251(u"Иван"_s) + ";form_tel=5;form_ema=;form_tex=0123456\r\n7"},
        {"five empty lines", u""_s, u""_s, u" a@b.cd "_s, u"\n\n\n\n\n"_s, nullptr,
         "form_nam=;form_tel=;form_ema=a@b.cd;form_tex=\r\n\r\n\r\n\r\n\r\n"},
        {"separators and blanks", u"  x;y=z  "_s, u"12"_s, u""_s, u"  a=b;c;d  "_s, nullptr,
         "form_nam=x;y=z;form_tel=12;form_ema=;form_tex=  a=b;c;d  "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new window for each row, so the boxes and bodies counted below belong to that row
        // alone.
        SendWindow w;
        w.edit("leUserName")->setText(row.userName);
        w.edit("lePhone")->setText(row.phone);
        w.edit("leEmail")->setText(row.email);
        w.message()->setPlainText(row.message);
        w.click();
        if (row.warning) {
            // Stops here when no box was recorded, since the lines below index the first one.
            ASSERT_EQ(w.frontend.boxes.size(), 1);
            EXPECT_TRUE(w.frontend.boxes[0].text.startsWith(QString::fromUtf8(row.warning)));
            EXPECT_EQ(w.frontend.boxes[0].caption, u"Внимание"_s);
            EXPECT_EQ(w.frontend.boxes[0].icon, Frontend::Icon::Warning);
            EXPECT_TRUE(w.sent.isEmpty());
        } else {
            EXPECT_TRUE(w.frontend.boxes.isEmpty());
            ASSERT_EQ(w.sent.size(), 1);
            EXPECT_EQ(w.sent[0], row.body);
        }
        // The entries stay as they were.
        EXPECT_EQ(w.edit("leUserName")->text(), row.userName);
        // The line breaks become "\r\n" only in the body; the field still holds "\n".
        EXPECT_EQ(w.message()->toPlainText(), row.message);
    }
}

TEST(SendWindow, ClickWhileAnOperationRunsDoesNothing)
{
    SendWindow w;
    // Phone and message are both acceptable, so the busy flag alone can be what stops the first
    // click.
    w.edit("lePhone")->setText(u"5"_s);
    w.message()->setPlainText(u"0123456789"_s);
    w.busy = true;
    w.click();
    EXPECT_TRUE(w.sent.isEmpty());
    EXPECT_TRUE(w.frontend.boxes.isEmpty());
    w.busy = false;
    w.click();
    // One body, not two: the click made while busy was dropped, not kept for later.
    EXPECT_EQ(w.sent.size(), 1);
}
