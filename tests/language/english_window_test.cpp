// The window and its forms in English: not a word of Russian left in what a
// person sees or a screen reader reads, and every label and button wide
// enough for its longer English text.
#include "LanguageScope.h"
#include "RecordingDialogs.h"

#include "app/Startup.h"
#include "app/TMainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using corvane::test::hasCyrillic;
using corvane::test::LanguageScope;

namespace {

// Every text of a widget and its children, each with where it was found.
QList<QPair<QString, QString>> shownTexts(QWidget *top)
{
    // Collects label and text pairs for NoRussianLeft in two passes: first the widgets, then the
    // actions. A label such as "QLabel name toolTip" tells a failure message where the text sits.
    QList<QPair<QString, QString>> texts;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    // findChildren gives descendants at any depth but not the widget it is called on; without this
    // the form's own window title would go unread.
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        const QString where = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        const auto add = [&](const QString &property, const QString &text) {
            // Empty texts are dropped here, so the count that NoRussianLeft checks at its end is
            // of real texts.
            if (!text.isEmpty())
                texts.append({where + u' ' + property, text});
        };
        add(u"windowTitle"_s, w->windowTitle());
        add(u"toolTip"_s, w->toolTip());
        add(u"statusTip"_s, w->statusTip());
        add(u"whatsThis"_s, w->whatsThis());
        add(u"accessibleName"_s, w->accessibleName());
        add(u"accessibleDescription"_s, w->accessibleDescription());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(u"text"_s, label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(u"text"_s, button->text());
        if (auto *menu = qobject_cast<QMenu *>(w))
            add(u"title"_s, menu->title());
        if (auto *group = qobject_cast<QGroupBox *>(w))
            add(u"title"_s, group->title());
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            add(u"placeholderText"_s, edit->placeholderText());
        if (auto *edit = qobject_cast<QTextEdit *>(w))
            add(u"placeholderText"_s, edit->placeholderText());
        if (auto *bar = qobject_cast<QStatusBar *>(w))
            add(u"message"_s, bar->currentMessage());
        // Column headings belong to the tree's header item and not to a widget, so the walk over
        // widgets would not meet them.
        if (auto *tree = qobject_cast<QTreeWidget *>(w))
            for (int column = 0; column < tree->columnCount(); ++column)
                add(u"header"_s, tree->headerItem()->text(column));
    }
    // Actions are objects but not widgets, so they need a search of their own. An action without a
    // tool tip answers with its text, so one text may be listed twice.
    for (QAction *action : top->findChildren<QAction *>()) {
        const QString where = u"QAction "_s + action->objectName();
        for (const QString &text : {action->text(), action->toolTip(), action->statusTip(), action->whatsThis()})
            if (!text.isEmpty())
                texts.append({where, text});
    }
    return texts;
}

class EnglishWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fonts and size the program sets, which the forms are laid out for.
        corvane::setUpApplication(*qApp);
        corvane::StartupOptions options;
        options.startupPauseMs = 0;
        options.dialogs = std::make_shared<corvane::test::RecordingDialogs>();
        windows = std::make_unique<corvane::UpdaterWindows>(options);
        windows->mainForm().show();
    }
    void TearDown() override { windows.reset(); }

    QList<QWidget *> forms()
    {
        // The forms belong to `windows`; these pointers hold only until TearDown resets it.
        return {&windows->mainForm(), &windows->formSelectSound(), &windows->formInfo(),
                &windows->formSend(), &windows->formAbout(), &windows->formHistory()};
    }

    // Built with the fixture, before SetUp makes the forms, so that their texts are made under
    // English. Declared before `windows`, it also outlives them.
    LanguageScope english{LanguageScope::Variables{{"LANG", "en_US.UTF-8"}}};
    std::unique_ptr<corvane::UpdaterWindows> windows;
};

TEST_F(EnglishWindow, NoRussianLeft)
{
    int seen = 0;
    for (QWidget *form : forms()) {
        form->show();
        for (const auto &[where, text] : shownTexts(form)) {
            ++seen;
            EXPECT_FALSE(hasCyrillic(text)) << where.toStdString() << ": " << text.toStdString();
        }
    }
    // A walk that found nothing would pass the loop above without one check; the lower bound turns
    // that into a failure.
    EXPECT_GT(seen, 50) << "the forms' texts were all found";
    EXPECT_EQ(windows->mainForm().windowTitle(), u"Mireva Corvane updater"_s);
    EXPECT_EQ(windows->mainForm().statusText(), u"Device not connected"_s);
}

// The room a widget's text has, and the room its text needs, in pixels.
struct Room
{
    QSize has;
    QSize needs;
};

// The widest line gives the width and the number of lines the height: "One  \nThree" needs the
// width of "Three" and two line heights.
QSize textSize(const QFontMetrics &metrics, QString text)
{
    // The ampersand marks a shortcut letter and is not drawn, so it must not count towards the
    // width.
    text.remove(u'&');
    int width = 0;
    const QStringList lines = text.split(u'\n');
    // Spaces at the end take room but show nothing when cut off.
    for (QString line : lines) {
        while (line.endsWith(u' '))
            line.chop(1);
        width = qMax(width, metrics.horizontalAdvance(line));
    }
    return {width, metrics.height() * int(lines.size())};
}

// Gives nothing for a widget whose text cannot be measured this way, and LongerTextsFit passes
// over it.
std::optional<Room> roomOf(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // A label that wraps breaks its lines to fit its own width, so the length of an unbroken
        // line says nothing about it.
        if (label->wordWrap() || !label->pixmap().isNull() || label->text().isEmpty())
            return std::nullopt;
        // An unset indent is negative and counts as 0. Margin 2 and indent 3 give 2 * 2 + 2 * 3 =
        // 10 pixels, taken off both width and height.
        const int inset = 2 * label->margin() + 2 * qMax(0, label->indent());
        return Room{label->contentsRect().size() - QSize(inset, inset), textSize(label->fontMetrics(), label->text())};
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The style knows how much its frame takes; the option must carry the button's state and
        // text before it is asked.
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return Room{contents.size(), textSize(button->fontMetrics(), button->text())};
    }
    if (auto *box = qobject_cast<QCheckBox *>(w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        // For a check box this is the area beside the indicator, which the text has to itself.
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return Room{contents.size(), textSize(box->fontMetrics(), box->text())};
    }
    return std::nullopt;
}

// The forms place their labels and buttons by hand, in sizes of their own:
// the longer English texts must fit in them all the same.
TEST_F(EnglishWindow, LongerTextsFit)
{
    int measured = 0;
    for (QWidget *form : forms()) {
        // Showing the form settles sizes and styles, so the rooms measured below are the final
        // ones.
        form->show();
        for (QWidget *w : form->findChildren<QWidget *>()) {
            // isVisibleTo leaves out widgets hidden within the form, whose texts nobody sees cut
            // off.
            const std::optional<Room> room = w->isVisibleTo(form) ? roomOf(w) : std::nullopt;
            if (!room)
                continue;
            ++measured;
            SCOPED_TRACE((form->objectName() + u' ' + w->objectName()).toStdString());
            EXPECT_LE(room->needs.width(), room->has.width());
            EXPECT_LE(room->needs.height(), room->has.height());
        }
    }
    EXPECT_GT(measured, 20);
}

} // namespace
