// What a screen reader and a keyboard get from the five windows: every
// control has a name that is read out, and can be reached with Tab; the
// menus are reached from the keyboard as well. (The screen reader itself,
// over AT-SPI in a real session, is in DesktopSessionTest.)
#include "RecordingDialogs.h"
#include "TestUtil.h"

#include "app/Startup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

// What a person works with: buttons, lists, edits, and texts that can be
// reached to be read or copied.
bool isControl(const QWidget *widget)
{
    // Qt's own parts (the menu bar's overflow button) are not the form's.
    if (widget->objectName().startsWith(u"qt_"_s))
        return false;
    if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractItemView *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget))
        return true;
    const auto *label = qobject_cast<const QLabel *>(widget);
    return label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

// What a screen reader says for the widget: its own name, or the name of
// the label that labels it.
QString spokenName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return {};
    QString name = accessible->text(QAccessible::Name).trimmed();
    if (!name.isEmpty())
        return name;
    // The labels of this widget (a caption whose buddy it is).
    const auto labels = accessible->relations(QAccessible::Label);
    for (const auto &label : labels)
        name += label.first->text(QAccessible::Name).trimmed();
    return name;
}

// The widgets Tab visits in the window, in order.
QList<QWidget *> tabChain(QWidget *window)
{
    QList<QWidget *> chain;
    for (QWidget *next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain()) {
        if (next->window() == window && (next->focusPolicy() & Qt::TabFocus))
            chain.append(next);
    }
    return chain;
}

class Accessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartupOptions options;
        options.startupPauseMs = 0;
        options.dialogs = std::make_shared<test::RecordingDialogs>();
        options.port = u"/nonexistent/corvane-port"_s;
        windows = std::make_unique<UpdaterWindows>(options);
    }

    std::unique_ptr<UpdaterWindows> windows;
};

TEST_F(Accessibility, EveryControlOfTheFiveWindowsHasANameAndIsOnTheTabChain)
{
    QWidget *const all[] = {&windows->mainForm(), &windows->formSelectSound(), &windows->formInfo(),
                            &windows->formSend(), &windows->formAbout()};
    for (QWidget *window : all) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QList<QWidget *> chain = tabChain(window);
        int controls = 0;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            if (!isControl(widget))
                continue;
            ++controls;
            SCOPED_TRACE(widget->objectName().toStdString());
            EXPECT_FALSE(spokenName(widget).isEmpty()) << "no name a screen reader reads";
            EXPECT_TRUE(chain.contains(widget)) << "not reached with Tab";
        }
        EXPECT_GT(controls, 0) << "a window a keyboard cannot enter";
        // Pictures are named for what they show.
        for (QLabel *label : window->findChildren<QLabel *>()) {
            const bool picture = label->text().isEmpty() && !label->pixmap().isNull();
            EXPECT_TRUE(!picture || !spokenName(label).isEmpty()) << label->objectName().toStdString();
        }
    }
}

TEST_F(Accessibility, EntriesAndValuesAreReadWithTheirCaptions)
{
    const struct
    {
        QWidget *window;
        const char *widget;
        QString spoken;
    } rows[] = {
        {&windows->formSend(), "reMessage", u"Написать сообщение:"_s},
        {&windows->formSend(), "leUserName", u"Ваше имя:"_s},
        {&windows->formSend(), "lePhone", u"Телефон для связи:"_s},
        {&windows->formSend(), "leEmail", u"Электронная почта:"_s},
        // Empty until a detector is identified: the caption is what is read.
        {&windows->formInfo(), "lModelValue", u"Модель:"_s},
        {&windows->formInfo(), "lDatabaseVersionValue", u"Версия базы данных:"_s},
        // The contact itself.
        {&windows->formAbout(), "Label6", u"info@mireva.example"_s},
        {&windows->formSelectSound(), "chlboxSounds", u"Звуки"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.widget);
        QWidget *widget = row.window->findChild<QWidget *>(QString::fromLatin1(row.widget));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(spokenName(widget), row.spoken);
    }
}

TEST_F(Accessibility, TheMenusAreReachedFromTheKeyboard)
{
    TMainForm &form = windows->mainForm();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto *menuBar = form.findChild<QMenuBar *>(u"MainMenu"_s);
    ASSERT_NE(menuBar, nullptr);
    for (QAction *top : menuBar->actions()) {
        EXPECT_FALSE(top->text().isEmpty());
        for (QAction *entry : top->menu()->actions())
            EXPECT_FALSE(entry->text().isEmpty());
    }
    // Alt alone, as on every desktop, puts the keyboard on the menu bar.
    QTest::keyClick(&form, Qt::Key_Alt);
    EXPECT_TRUE(test::waitFor([&] { return menuBar->activeAction() != nullptr; }, 5000));
    EXPECT_EQ(menuBar->activeAction(), menuBar->actions().value(0));
    QTest::keyClick(menuBar, Qt::Key_Escape);
}

} // namespace
