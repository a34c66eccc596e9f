// The sound selection window on its own: the list built from the catalogue,
// the ticks a modal run hands back however it ends, "Выделить все", and the
// keys that must not end a run.
#include "TestUtil.h"

#include "content/TFormSelectSound.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

// Google Test makes a new fixture object for each test, so form, folder and catalogue start fresh
// there. Within one test, though, every run() uses the same form, and what a run leaves on it,
// such as a ticked chbSelectAll, is still there in the next.
class SelectSoundWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        catalogue = writeCatalogue("[sound1]\nname=Камера\n[sound3]\nname=Радар\n[sound7]\nname=Внимание\n");
    }

    // The counter goes up before the name is built: SetUp writes Sounds-1.ini, and a catalogue
    // added by a test becomes Sounds-2.ini, leaving the default one as it was.
    QString writeCatalogue(const QByteArray &text)
    {
        return test::writeFile(dir.filePath(u"Sounds-%1.ini"_s.arg(++files)), text);
    }
    QListWidget *list() { return form.findChild<QListWidget *>(u"chlboxSounds"_s); }
    QCheckBox *selectAll() { return form.findChild<QCheckBox *>(u"chbSelectAll"_s); }
    QPushButton *button(const char *name) { return form.findChild<QPushButton *>(QString::fromLatin1(name)); }
    // Sets the state on the item itself, with no mouse or key event. The row must exist, because
    // item() gives null outside the list.
    void tick(int row, bool on = true) { list()->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    // Gives row positions, not sound numbers: in the default catalogue rows 1 and 2 are sounds 3
    // and 7.
    QList<int> ticked()
    {
        QList<int> rows;
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->checkState() == Qt::Checked)
                rows.append(i);
        return rows;
    }

    // One loading run as the sound flow makes it: the list from the
    // catalogue, the modal run with `user` acting inside it, the ticks
    // handed back. A window that does not close ends the test as a failure.
    QList<int> run(const std::function<void()> &user, const QString &path = {})
    {
        TSoundInfo info;
        EXPECT_TRUE(form.LoadSoundList(path.isEmpty() ? catalogue : path, info));
        EXPECT_TRUE(ticked().isEmpty()) << "every run starts unticked";
        // Has to be queued before selectSounds, which holds this function until the window closes.
        // The shot fires once the modal run handles events, so `user` acts while the window is up.
        QTimer::singleShot(0, &form, [&] {
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.isModal());
            user();
        });
        // A local timer: it dies with this call, so a run that closes in time never reaches the
        // failure. Otherwise, after 30 seconds, closing the form lets selectSounds return and the
        // remaining cases go on.
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, &form, [&] {
            ADD_FAILURE() << "the window did not close";
            form.close();
        });
        safety.start(30000);
        form.selectSounds(info);
        EXPECT_FALSE(form.isVisible());
        QList<int> numbers;
        // Bit i of Selected belongs to Numbers[i], so with numbers 1, 3, 7 the bits 1 and 2 come
        // back as 3 and 7.
        for (qsizetype i = 0; i < info.size(); ++i)
            if (info.Selected.testBit(i))
                numbers.append(info.Numbers[i]);
        return numbers;
    }

    QTemporaryDir dir;
    int files = 0;
    QString catalogue;
    TFormSelectSound form;
};

TEST_F(SelectSoundWindow, ControlsAsDrawn)
{
    EXPECT_EQ(form.windowTitle(), u"Выбор звукового файла"_s);
    EXPECT_EQ(form.size(), QSize(255, 192));
    EXPECT_EQ(form.minimumSize(), QSize(236, 159));
    EXPECT_EQ(form.maximumSize(), QSize(500, 400));
    struct Control
    {
        const char *name;
        QString text;
        QRect geometry;
    };
    // Geometry is left, top, width, height at the initial size of 255 by 192. The list's empty
    // text is not compared, since only buttons have their text checked.
    const Control controls[] = {
        {"bbtnSelectSound", u"Начать загрузку"_s, {8, 159, 129, 25}},
        {"bbtnCancel", u"Отмена"_s, {172, 159, 75, 25}},
        {"chlboxSounds", {}, {8, 8, 242, 122}},
        {"chbSelectAll", u"Выделить все"_s, {96, 136, 97, 17}},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        auto *widget = form.findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // QAbstractButton covers the check box as well as the two push buttons.
        if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_EQ(b->text(), c.text);
        }
        if (auto *push = qobject_cast<QPushButton *>(widget)) {
            // In a QDialog, Enter clicks a default or auto-default button. With both off, Enter
            // cannot start or cancel a run, which HowTheRunEnds tries with real keys.
            EXPECT_FALSE(push->isDefault());
            EXPECT_FALSE(push->autoDefault());
        }
    }
    // Tab order: the four controls in this order along the focus chain (the
    // list's own parts come between).
    const QStringList names = {u"bbtnSelectSound"_s, u"bbtnCancel"_s, u"chlboxSounds"_s, u"chbSelectAll"_s};
    QStringList chain{names.first()};
    // The focus chain is a ring, so the walk ends when it comes back to the button it started
    // from, already entered as the first name.
    for (QWidget *w = button("bbtnSelectSound")->nextInFocusChain(); w != button("bbtnSelectSound");
         w = w->nextInFocusChain()) {
        if (names.contains(w->objectName()))
            chain.append(w->objectName());
    }
    EXPECT_EQ(chain, names);
    EXPECT_FALSE(selectAll()->isTristate());

    // Anchors: the list grows with the window, the buttons keep to the bottom
    // (and "Отмена" to the right).
    form.show();
    // 100 pixels more each way, inside the 500 by 400 maximum. The list goes from 242x122 to
    // 342x222, the bottom row moves from y 159 to 259, and only bbtnCancel also moves right, from
    // x 172 to 272.
    form.resize(355, 292);
    QCoreApplication::processEvents();
    EXPECT_EQ(list()->geometry(), QRect(8, 8, 342, 222));
    EXPECT_EQ(button("bbtnSelectSound")->geometry(), QRect(8, 259, 129, 25));
    EXPECT_EQ(button("bbtnCancel")->geometry(), QRect(272, 259, 75, 25));
    EXPECT_EQ(selectAll()->geometry(), QRect(96, 236, 97, 17));
    form.close();
}

TEST_F(SelectSoundWindow, ListFromTheCatalogue)
{
    TSoundInfo info;
    ASSERT_TRUE(form.LoadSoundList(catalogue, info));
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text(), u"Камера"_s);
    EXPECT_EQ(list()->item(2)->text(), u"Внимание"_s);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_TRUE(list()->item(1)->flags() & Qt::ItemIsUserCheckable);
    // The numbers come from the section names, gaps included, and stand in the same order as the
    // rows.
    EXPECT_EQ(info.Numbers, (QList<int>{1, 3, 7}));

    // No catalogue: false, and neither the record nor the list changes.
    EXPECT_FALSE(form.LoadSoundList(dir.filePath(u"absent.ini"_s), info));
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(info.Numbers, (QList<int>{1, 3, 7}));
}

TEST_F(SelectSoundWindow, NamesWithMarkupAreListedAsText)
{
    // The catalogue is a file anyone may have edited: its names are shown as
    // the characters they are, each on a line of its own height.
    const QString table = u"<table height=700 bgcolor=red><tr><td>Радар</td></tr></table>"_s;
    const QString path = writeCatalogue(u"[sound1]\nname=<b>Камера</b>\n[sound3]\nname=%1\n[sound7]\nname=Внимание\n"_s
                                            .arg(table)
                                            .toUtf8());
    TSoundInfo info;
    ASSERT_TRUE(form.LoadSoundList(path, info));
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text(), u"<b>Камера</b>"_s);
    EXPECT_EQ(list()->item(1)->text(), table);
    form.show();
    QCoreApplication::processEvents();
    QStyleOptionViewItem option;
    option.initFrom(list());
    // The plain name in row 2 sets the measure. Were the markup in row 1 laid out, its table of
    // height 700 would make that row far taller.
    const int plainRow = list()->itemDelegate()->sizeHint(option, list()->model()->index(2, 0)).height();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = list()->model()->index(row, 0);
        EXPECT_EQ(list()->itemDelegate()->sizeHint(option, index).height(), plainRow) << "one line of text";
        // A widget laid over the row, such as a label, could render the name as rich text even
        // though the item's own text is right.
        EXPECT_EQ(list()->indexWidget(index), nullptr);
        EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid()) << "a tooltip would read the markup";
    }
    // The same check on the row as laid out on screen, not just on the delegate's hint.
    EXPECT_LT(list()->visualItemRect(list()->item(1)).height(), 100);
    form.close();
}

TEST_F(SelectSoundWindow, HowTheRunEnds)
{
    // `user` works with rows, while `selected` holds the sound numbers that run() should return.
    struct Case
    {
        const char *what;
        std::function<void()> user;
        QList<int> selected;
    };
    const Case cases[] = {
        {"ticks, then Начать загрузку",
         [&] {
             tick(1);
             tick(2);
             button("bbtnSelectSound")->click();
         },
         {3, 7}},
        {"ticks, then Отмена",
         [&] {
             tick(0);
             tick(2);
             button("bbtnCancel")->click();
             // Checked before run() collects its result, so it shows that the list itself was
             // cleared, not just the numbers handed back.
             EXPECT_TRUE(ticked().isEmpty()) << "Отмена unticks everything";
         },
         {}},
        {"ticks, then the title bar's close button",
         [&] {
             tick(0);
             tick(1);
             // Closing the window keeps the ticks, unlike bbtnCancel: rows 0 and 1 come back as
             // sounds 1 and 3.
             form.close();
         },
         {1, 3}},
        {"Esc and Enter neither cancel nor start",
         [&] {
             tick(1);
             for (QWidget *target : {static_cast<QWidget *>(&form), static_cast<QWidget *>(button("bbtnSelectSound")),
                                     static_cast<QWidget *>(button("bbtnCancel")), static_cast<QWidget *>(list())}) {
                 target->setFocus();
                 for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                     // Each key goes first to the widget that really has the focus, then straight
                     // to the target, which may not have taken it. With no focus widget both go to
                     // the target.
                     QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, key);
                     QTest::keyClick(target, key);
                 }
             }
             EXPECT_TRUE(form.isVisible()) << "the keys ended the run";
             EXPECT_EQ(ticked(), QList<int>{1}) << "the keys changed the ticks";
             // The keys left the run open, so it still needs an ordinary end; row 1 then gives
             // sound 3.
             button("bbtnSelectSound")->click();
         },
         {3}},
        {"the space bar ticks the current item",
         [&] {
             list()->setFocus();
             list()->setCurrentRow(2);
             QTest::keyClick(list(), Qt::Key_Space);
             button("bbtnSelectSound")->click();
         },
         {7}},
    };
    // The cases share one form. run() reloads the list each time and checks that it is unticked,
    // so no case inherits ticks from the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.user), c.selected);
    }
}

// The three runs depend on their order: the first leaves the box ticked, the second starts from
// that and unticks it, the third needs it unticked.
TEST_F(SelectSoundWindow, SelectAllActsOnlyWhenClicked)
{
    // Ticked, then one item unticked by hand: the box stays ticked.
    EXPECT_EQ(run([&] {
                  selectAll()->click();
                  EXPECT_EQ(ticked(), (QList<int>{0, 1, 2}));
                  // Row 1 is sound 3, so 1 and 7 remain.
                  tick(1, false);
                  EXPECT_TRUE(selectAll()->isChecked());
                  button("bbtnSelectSound")->click();
              }),
              (QList<int>{1, 7}));

    // The next run: the items start unticked while the box still shows
    // ticked; clicking it unticks the box and (again) every item.
    EXPECT_EQ(run([&] {
                  // Loading a list resets the items but leaves the box alone, so the two can
                  // disagree at the start of a run.
                  EXPECT_TRUE(selectAll()->isChecked());
                  tick(0);
                  // The click takes the box from ticked to unticked, and the items follow its new
                  // state: the tick just set on row 0 goes too.
                  selectAll()->click();
                  EXPECT_FALSE(selectAll()->isChecked());
                  EXPECT_TRUE(ticked().isEmpty());
                  button("bbtnSelectSound")->click();
              }),
              QList<int>{});

    // Ticking every item by hand does not tick the box.
    EXPECT_EQ(run([&] {
                  for (int i = 0; i < 3; ++i)
                      tick(i);
                  EXPECT_FALSE(selectAll()->isChecked());
                  form.close();
              }),
              (QList<int>{1, 3, 7}));
}

TEST_F(SelectSoundWindow, EmptyCatalogue)
{
    // A section without a name gives no row, yet loading still succeeds, as run() expects; an
    // absent catalogue file, by contrast, returns false.
    const QString empty = writeCatalogue("[sound1]\npath=only\n");
    EXPECT_EQ(run(
                  [&] {
                      EXPECT_EQ(list()->count(), 0);
                      selectAll()->click();
                      button("bbtnCancel")->click();
                  },
                  empty),
              QList<int>{});
    // Starting with nothing listed also closes the window and hands back an empty selection.
    EXPECT_EQ(run([&] { button("bbtnSelectSound")->click(); }, empty), QList<int>{});
}

} // namespace
