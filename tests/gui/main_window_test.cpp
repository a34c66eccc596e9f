// The main window as a person meets it: construction state, the busy flag,
// the work-event bar, the close box, the default error report.
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"

#include "app/CorvaneApplication.h"
#include "app/Startup.h"
#include "app/TMainForm.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "update/Exchange.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using corvane::TMainForm;
using corvane::test::RecordingDialogs;

namespace {

// Object names of the buttons expected to be disabled after construction and, once enabled, to do
// nothing while an operation runs. Both tests walk this list, so a new content button belongs
// here.
const QStringList kContentButtons = {u"bbtnLoadSound"_s, u"bbtnLoadBaseGPS"_s, u"bbtnLoadFirmware"_s,
                                     u"bbtnLoadBaseFromInet"_s, u"bbtnLoadFirmwareFromInet"_s};

// Gives each test its own set of windows with recorded dialogs. Tests that need a device write
// call startWithDetector() first, which replaces that set with one bound to a simulated detector.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder is shared between the options and the fixture, so a test can read its
        // counters and lists while the windows use it.
        dialogs = std::make_shared<RecordingDialogs>();
        corvane::StartupOptions options;
        options.startupPauseMs = 0;
        options.dialogs = dialogs;
        windows = std::make_unique<corvane::UpdaterWindows>(options);
        form().show();
    }

    TMainForm &form() { return windows->mainForm(); }
    template<typename T>
    T *child(const QString &name)
    {
        // EXPECT rather than ASSERT, since a fatal check cannot be used in a function that returns
        // a value. A missing widget is therefore reported and null is returned; a caller that
        // wants to stop cleanly checks the pointer again.
        T *found = form().findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QProgressBar *bar() { return child<QProgressBar>(u"ProgressBar"_s); }

    // The window anew, with an identified detector on its port, so that a
    // write into it can begin; the watch is stopped.
    void startWithDetector()
    {
        detector.emplace();
        ASSERT_TRUE(detector->ready());
        // The windows from SetUp() are destroyed before the new ones are built, so the two sets
        // never exist side by side.
        windows.reset();
        corvane::StartupOptions options;
        options.startupPauseMs = 0;
        options.dialogs = dialogs;
        options.port = detector->link();
        windows = std::make_unique<corvane::UpdaterWindows>(options);
        // Stopped before events are processed again, so that no tick works on the link between the
        // steps of a test.
        form().timer()->stop();
        form().show();
        // The port has to be found before the device on it can be identified. A failed ASSERT
        // leaves only this helper, not the calling test, which is one reason the callers check
        // permitted() themselves.
        ASSERT_TRUE(form().link().FindDevicePort());
        ASSERT_TRUE(form().link().IdentifyDevice());
    }

    // Members are destroyed in reverse order: the windows go first, while the dialogs and the
    // detector whose port they were given still exist. Keep the windows last.
    std::optional<corvane::test::SimulatedDetector> detector;
    std::shared_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<corvane::UpdaterWindows> windows;
};

TEST_F(MainWindowTest, ConstructionState)
{
    EXPECT_EQ(form().objectName(), u"MainForm"_s);
    EXPECT_EQ(form().windowTitle(), u"Mireva Corvane программа обновления"_s);
    EXPECT_EQ(form().statusText(), u"Устройство не подключено"_s);
    for (const QString &name : kContentButtons)
        EXPECT_FALSE(child<QPushButton>(name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(child<QAction>(u"mmResetLogin"_s)->isEnabled());
    EXPECT_TRUE(child<QPushButton>(u"bbExit"_s)->isEnabled());
    for (const QString &name : {u"mmExit"_s, u"mmInfoDevice"_s, u"mmHistory"_s, u"mmSend"_s, u"mmCompany"_s})
        EXPECT_TRUE(child<QAction>(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_FALSE(form().isBusy());
    // Checked fatally because the three lines below dereference the timer.
    ASSERT_NE(form().timer(), nullptr);
    EXPECT_EQ(form().timer()->objectName(), u"Timer"_s);
    EXPECT_EQ(form().timer()->interval(), 1000);
    EXPECT_TRUE(form().timer()->isActive());

    // Only the main window is shown at start.
    EXPECT_FALSE(windows->formSelectSound().isVisible());
    EXPECT_FALSE(windows->formInfo().isVisible());
    EXPECT_FALSE(windows->formSend().isVisible());
    EXPECT_FALSE(windows->formAbout().isVisible());
}

TEST_F(MainWindowTest, ComponentsAndMenuAsLaidOut)
{
    // Geometry is relative to the parent widget, so the position of the window on the screen does
    // not matter.
    struct Button { QString name, caption; QRect geometry; };
    const Button buttons[] = {
        {u"bbtnLoadSound"_s, u"Загрузить звук"_s, {3, 2, 106, 41}},
        {u"bbtnLoadBaseFromInet"_s, u"Загрузить базу с сайта"_s, {119, 2, 137, 41}},
        {u"bbtnLoadFirmwareFromInet"_s, u"Загрузить прошивку с сайта"_s, {267, 2, 162, 41}},
        {u"bbtnLoadBaseGPS"_s, u"Загрузить базу из файла"_s, {4, 46, 149, 41}},
        {u"bbtnLoadFirmware"_s, u"Загрузить прошивку из файла"_s, {167, 46, 185, 41}},
        {u"bbExit"_s, u"Выход"_s, {364, 46, 65, 41}},
    };
    for (const Button &b : buttons) {
        auto *button = child<QPushButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_EQ(button->geometry(), b.geometry) << b.name.toStdString();
    }
    EXPECT_EQ(bar()->geometry(), QRect(1, 89, 432, 17));
    // "Отмена" stands beside the bar while an operation shows it.
    const auto *cancel = child<QPushButton>(u"bbtnCancel"_s);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), u"Отмена"_s);
    // isHidden() tells the widget's own state; isVisible() would also be false merely because a
    // parent is not shown.
    EXPECT_TRUE(cancel->isHidden());

    // Menu bar: "Действия" (reset, exit), "О программе" (info, the history of writes, feedback, company).
    const auto *menuBar = child<QMenuBar>(u"MainMenu"_s);
    ASSERT_NE(menuBar, nullptr);
    // Flattens the menu into one list, each title followed by its entries indented by two blanks,
    // so that a single comparison covers captions, order and nesting.
    QStringList seen;
    for (QAction *top : menuBar->actions()) {
        seen << top->text();
        for (QAction *entry : top->menu()->actions())
            seen << u"  "_s + entry->text();
    }
    EXPECT_EQ(seen, (QStringList{u"Действия"_s, u"  Сбросить логин и пароль"_s, u"  Выход"_s, u"О программе"_s,
                                 u"  Информация о приборе"_s, u"  Журнал загрузок"_s, u"  Обратная связь"_s,
                                 u"  О компании"_s}));

    // Fixed size: the window cannot be resized.
    EXPECT_EQ(form().minimumSize(), form().maximumSize());
}

// Each row: what to trigger, and how to tell that it acted.
struct GuardedCommand
{
    // The name only labels failures. Each row is triggered twice, once while busy and once while
    // idle, and acted is asked once after each trigger.
    const char *name;
    std::function<void(TMainForm &)> trigger;
    std::function<bool(corvane::UpdaterWindows &)> acted;
};

TEST_F(MainWindowTest, BusyFlagGuardsCommands)
{
    // The file buttons ask for a file when idle (cancelled here, so nothing follows).
    int dialogsSeen = 0;
    // Tells whether a file dialog was asked for since the previous call, and moves the mark
    // forward. With the count going 0 to 1 on the first button's idle click, the second button's
    // busy check compares 1 with 1 and gives false, and its idle click makes it 2 and gives true.
    auto askedForFile = [&](corvane::UpdaterWindows &) {
        const bool asked = dialogs->fileDialogs > dialogsSeen;
        dialogsSeen = dialogs->fileDialogs;
        return asked;
    };
    startWithDetector();
    // click() does nothing on a disabled button, so without this the busy half would pass for the
    // wrong reason and the idle half would fail.
    form().setContentControlsEnabled(true);
    const GuardedCommand commands[] = {
        {"bbtnLoadBaseGPS", [](TMainForm &f) { f.findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click(); },
         askedForFile},
        {"bbtnLoadFirmware", [](TMainForm &f) { f.findChild<QPushButton *>(u"bbtnLoadFirmware"_s)->click(); },
         askedForFile},
        {"bbExit", [](TMainForm &f) { f.findChild<QPushButton *>(u"bbExit"_s)->click(); },
         [](corvane::UpdaterWindows &w) { return !w.mainForm().isVisible(); }},
        {"mmExit", [](TMainForm &f) { f.findChild<QAction *>(u"mmExit"_s)->trigger(); },
         [](corvane::UpdaterWindows &w) { return !w.mainForm().isVisible(); }},
        {"mmSend", [](TMainForm &f) { f.findChild<QAction *>(u"mmSend"_s)->trigger(); },
         [](corvane::UpdaterWindows &w) { return w.formSend().isVisible(); }},
    };
    for (const GuardedCommand &command : commands) {
        SCOPED_TRACE(command.name);
        // Undoes what the previous row did: the exit commands hide the main window, and mmSend
        // opens the feedback window.
        windows->formSend().hide();
        form().show();

        // The detector is being written: nothing else starts, nothing leaves.
        std::optional<corvane::OperationGuard> operation(std::in_place, form().link());
        std::optional<corvane::DeviceWrite> write(std::in_place, form().link());
        // Without a permitted write the program would not be in the state that the next checks are
        // about.
        ASSERT_TRUE(write->permitted());
        command.trigger(form());
        EXPECT_FALSE(command.acted(*windows)) << "acted while busy";
        EXPECT_TRUE(form().isBusy());

        write.reset();
        operation.reset();
        EXPECT_FALSE(form().isBusy()) << "released with its scope";
        // The bar alone is only a sign: it does not make the program busy.
        form().progressShow();
        command.trigger(form());
        form().progressHide();
        EXPECT_TRUE(command.acted(*windows)) << "did nothing while idle";
    }

    // Content commands and the account reset do nothing while busy: no file
    // dialog, no box, no question, no status change.
    form().show();
    form().setContentControlsEnabled(true);
    // Here the operation alone is held, with no device write: that is already enough to stop the
    // content commands. It stays in force until the test ends.
    const corvane::OperationGuard operation(form().link());
    const int fileDialogsBefore = dialogs->fileDialogs;
    for (const QString &name : kContentButtons)
        child<QPushButton>(name)->click();
    child<QAction>(u"mmResetLogin"_s)->trigger();
    EXPECT_EQ(dialogs->fileDialogs, fileDialogsBefore);
    EXPECT_TRUE(dialogs->boxes.isEmpty());
    EXPECT_TRUE(dialogs->questions.isEmpty());
    // Still the text from construction: the helper identified the detector directly through the
    // link with the timer stopped, and none of the clicks above changed the status.
    EXPECT_EQ(form().statusText(), u"Устройство не подключено"_s);
}

TEST_F(MainWindowTest, InfoAndCompanyOpenEvenWhileBusy)
{
    std::optional<corvane::OperationGuard> operation(std::in_place, form().link());
    form().progressShow();
    child<QAction>(u"mmInfoDevice"_s)->trigger();
    child<QAction>(u"mmCompany"_s)->trigger();
    child<QAction>(u"mmHistory"_s)->trigger();
    EXPECT_TRUE(windows->formInfo().isVisible());
    EXPECT_TRUE(windows->formAbout().isVisible());
    EXPECT_TRUE(windows->formHistory().isVisible());

    // A second click brings the same window forward; no second window opens.
    const auto before = QApplication::topLevelWidgets().size();
    child<QAction>(u"mmCompany"_s)->trigger();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    form().progressHide();
}

TEST_F(MainWindowTest, CloseBoxObeysBusyFlag)
{
    startWithDetector();
    std::optional<corvane::OperationGuard> operation(std::in_place, form().link());
    std::optional<corvane::DeviceWrite> write(std::in_place, form().link());
    ASSERT_TRUE(write->permitted());
    // close() returns false when the window refuses the close event, so both the answer and the
    // visibility are checked.
    EXPECT_FALSE(form().close());
    EXPECT_TRUE(form().isVisible());

    write.reset();
    operation.reset();
    EXPECT_TRUE(form().close());
    EXPECT_FALSE(form().isVisible());
}

TEST_F(MainWindowTest, WorkEventsDriveBarToSixtyAndHold)
{
    // Below, exactly at and above the limit: 10 events give 10, 60 give 60, and 75 also give 60.
    for (const int events : {10, 60, 75}) {
        SCOPED_TRACE(events);
        // The same bar serves each round, so it is set back before the events are counted.
        form().progressSetPosition(0);
        form().exchange().IdHTTPWorkBegin(123456); // the announced size is ignored
        // The bar follows the number of calls, not the bytes reported: the tenth event announces
        // 9000 of 123456, yet the bar stands at 10.
        for (int i = 0; i < events; ++i)
            form().exchange().IdHTTPWork(i * 1000, 123456);
        EXPECT_EQ(bar()->maximum(), 60);
        EXPECT_EQ(bar()->value(), qMin(events, 60));
    }
}

TEST_F(MainWindowTest, ContentShorterThanOneStepShowsADeterminateBar)
{
    // 2 to 59 bytes: the range is 0..0 and one packet steps past it.
    form().progressSetRange(0, 0);
    form().progressSetPosition(0);
    form().progressShow();
    EXPECT_LT(bar()->minimum(), bar()->maximum()) << "not the busy indicator";
    EXPECT_EQ(bar()->value(), bar()->minimum());
    form().progressStep();
    // Lets the widget catch up with the counted position before its value is read.
    form().pumpEvents();
    EXPECT_EQ(bar()->value(), bar()->maximum()) << "full once the packet went";
    EXPECT_EQ(form().progressMaximum(), 0);
    form().progressHide();
}

TEST_F(MainWindowTest, StepsAreCountedEvenWhenTheWidgetLags)
{
    form().progressSetRange(0, 52412);
    form().progressSetPosition(0);
    form().progressShow();
    // One step more than the range holds: positions run from 0 to 52412, and step 52413 must not
    // go past the end.
    for (int i = 0; i < 52413; ++i)
        form().progressStep();
    // Read from the form's own count while the bar is still shown; the widget itself is compared
    // only after progressHide().
    EXPECT_EQ(form().progressPosition(), 52412);
    form().progressHide();
    EXPECT_EQ(bar()->value(), 52412); // brought up to date when hidden
}

TEST_F(MainWindowTest, LongStatusIsCutToTheWindowAndKeptWhole)
{
    // A sound's name is the status while it loads; a long one must not
    // widen the fixed window past the screen's edge. The watch would put its
    // own status in between.
    form().timer()->stop();
    // Lets pending layout work finish, so that the size taken next is the settled one.
    QApplication::processEvents();
    const QSize size = form().size();
    auto *shown = child<QLabel>(u"stbarWorkText"_s);
    ASSERT_NE(shown, nullptr);
    // One unbroken word of 2047 characters and one text of 800 with blanks (20 characters, 40
    // times), since a layout may treat the two differently.
    for (const QString &text : {QString(2047, u'Ж'), u"Превышение скорости "_s.repeated(40)}) {
        SCOPED_TRACE(text.size());
        form().setStatus(text);
        QApplication::processEvents();
        EXPECT_EQ(form().size(), size);
        EXPECT_EQ(form().statusText(), text) << "the whole text for the notifier and the tests";
        EXPECT_TRUE(shown->text().endsWith(u'…')) << shown->text().toStdString();
        // Measured with the label's own font, so the check holds for whatever font the platform
        // supplies.
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->contentsRect().width());
    }
    // Set after the long texts, to show that neither the cut nor its ellipsis stays behind.
    form().setStatus(u"Звуки загружены успешно"_s);
    QApplication::processEvents();
    EXPECT_EQ(shown->text(), u"Звуки загружены успешно"_s) << "a short status is shown whole";
    EXPECT_EQ(form().size(), size);
}

TEST(WindowBoxes, LongWordsWrapInsideTheBox)
{
    // A sound's name of 2,047 characters in the box for a missing file.
    const QString name(2047, u'Ж');
    const QString text = u"В папке со звуками отсутствует выбранный файл %1.wav."_s.arg(name);
    // Filled in while the box is open and examined afterwards, because the box is not there to be
    // asked once messageBox() has returned.
    struct Seen
    {
        bool found = false;
        int labelWidth = 0;
        int textWidth = 0;
        QString plain;
        QRect box;
    } seen;
    // Queued before the call that blocks: it fires inside the box's own event loop, measures the
    // label and then accepts the box, without which messageBox() would not return.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The object name Qt itself gives to the text label of a QMessageBox.
        const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
        if (label) {
            seen.found = true;
            seen.labelWidth = label->contentsRect().width();
            // Lays the text out again at the label's width, with a height no text here reaches. A
            // word that cannot be broken would make the resulting rectangle wider than the label.
            seen.textWidth = label->fontMetrics()
                                 .boundingRect(QRect(0, 0, seen.labelWidth, 1 << 20), Qt::TextWordWrap, label->text())
                                 .width();
            seen.plain = label->text();
        }
        seen.box = box->frameGeometry();
        box->accept();
    });
    corvane::WindowDialogs().messageBox(text, u"Внимание"_s, corvane::Frontend::Icon::Warning);
    ASSERT_TRUE(seen.found);
    EXPECT_LE(seen.textWidth, seen.labelWidth) << "the long word wraps inside the label";
    EXPECT_LE(seen.box.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    // U+200B is the zero-width space, an invisible place where a line may break. With these taken
    // out, the label must hold exactly the text that was passed in.
    EXPECT_EQ(seen.plain.remove(QChar(0x200B)), text) << "nothing of the text is lost";
}

TEST(DefaultErrorReport, ErrorInHandlerIsShownAndProgramGoesOn)
{
    QStringList reports;
    // The handler refers to a local list, so it has to be removed again before the test returns.
    corvane::CorvaneApplication::setErrorReport([&](const QString &text) { reports << text; });
    QTimer::singleShot(0, [] { throw std::runtime_error("Не удалось прочитать файл"); });
    // Not a std::exception, so there is no message to take; it is still reported, with an empty
    // text.
    QTimer::singleShot(0, [] { throw 42; });
    bool later = false;
    // Due after both throwing handlers; that it runs at all shows the event loop outlived them.
    QTimer::singleShot(5, [&] { later = true; });
    // Not a fatal check, so that the handler below is removed even when the wait fails.
    EXPECT_TRUE(corvane::test::waitFor([&] { return later; }));
    corvane::CorvaneApplication::setErrorReport({});
    EXPECT_EQ(reports, (QStringList{u"Не удалось прочитать файл"_s, QString()}));
}

} // namespace
