/*
 * Checks the device information window: its fixed layout, how identity texts reach its value
 * labels, and what a close does to it. Labels are looked up by object name, so the names in the
 * table tie these tests to the form. Values arrive by two routes: some tests call showIdentity
 * directly, others connect it to DeviceLink::identified and let a fake transport answer the info
 * request. On the second route the connection has to exist before the link identifies the device,
 * because the signal is what fills the labels.
 */
#include "device/DeviceLink.h"
#include "device/FakeSerialTransport.h"
#include "device/PortDiscovery.h"
#include "device/TFormInfo.h"

#include "InfoAnswer.h"
#include "RecordingFrontend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

struct LabelRow
{
    const char16_t *name;
    const char16_t *caption;  // nullptr: a value label, empty at start
    QRect geometry;
};

// Captions and values alternate, one pair to a row. Each value starts right of its caption and
// ends at x = 431 (79 + 352, 148 + 283 and so on), 8 pixels short of the window's width of 439.
const LabelRow kLabels[] = {
    {u"lModel", u"Модель:", {8, 8, 61, 19}},
    {u"lModelValue", nullptr, {79, 8, 352, 19}},
    {u"lSerialNumber", u"Серийный номер:", {8, 45, 130, 19}},
    {u"lSerialNumberValue", nullptr, {148, 45, 283, 19}},
    {u"lPlateVer", u"Версия платы:", {8, 82, 106, 19}},
    {u"lPlateVerValue", nullptr, {123, 82, 308, 19}},
    {u"lFirmwareVersion", u"Версия прошивки:", {8, 120, 134, 19}},
    {u"lFirmwareVersionValue", nullptr, {160, 120, 271, 19}},
    {u"lDatabaseVersion", u"Версия базы данных:", {8, 157, 155, 19}},
    {u"lDatabaseVersionValue", nullptr, {184, 157, 247, 19}},
    {u"lProgramVersion", u"Версия программы:", {8, 195, 143, 19}},
    {u"lProgramVersionValue", nullptr, {162, 195, 269, 19}},
};

// Searches the form's children at any depth and gives null when no label has that name; the layout
// test asserts on this for each name in the table.
QLabel *label(const QWidget &form, const QString &name)
{
    return form.findChild<QLabel *>(name);
}

TEST(TFormInfo, WindowAndLabelsAtStart)
{
    TFormInfo form;
    EXPECT_EQ(form.windowTitle(), u"Данные о приборе"_s);
    EXPECT_EQ(form.size(), QSize(439, 223));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Six captions and six values. The count catches a label missing from the table, which the
    // loop below would not notice.
    EXPECT_EQ(form.findChildren<QLabel *>().size(), 12);

    for (const LabelRow &row : kLabels) {
        const QString name = QString::fromUtf16(row.name);
        const QLabel *l = label(form, name);
        ASSERT_NE(l, nullptr) << qPrintable(name);
        // A null caption decides four expectations at once: a value label starts empty, is bold
        // and wraps, while a caption has its text, normal weight and no wrapping.
        const bool isValue = row.caption == nullptr;
        EXPECT_EQ(l->text(), isValue ? QString() : QString::fromUtf16(row.caption)) << qPrintable(name);
        EXPECT_EQ(l->geometry(), row.geometry) << qPrintable(name);
        EXPECT_EQ(l->font().family(), u"Tahoma"_s) << qPrintable(name);
        EXPECT_EQ(l->font().pixelSize(), 16) << qPrintable(name);
        EXPECT_EQ(l->font().bold(), isValue) << qPrintable(name);
        EXPECT_EQ(l->wordWrap(), isValue) << qPrintable(name);
    }
}

TEST(TFormInfo, ShowIdentityFillsTheValuesInPlace)
{
    TFormInfo form;
    form.show();
    // The raw identity comes first and the display texts second. The two differ in serial number
    // and database version ("15122015" against "15.12.2015"), so a form that took its text from
    // the identity would fail here.
    form.showIdentity({3, "SERIAL000001", "15122015", "01.05", "1.2"},
                      {u"Corvane 7X Pro"_s, u"53455249414c303030303031"_s, u"15.12.2015"_s, u"01.05"_s,
                       u"1.2"_s, u"1.0.0.0"_s});
    const std::pair<const char16_t *, QString> expected[] = {
        {u"lModelValue", u"Corvane 7X Pro"_s},
        {u"lSerialNumberValue", u"53455249414c303030303031"_s},
        {u"lDatabaseVersionValue", u"15.12.2015"_s},
        {u"lFirmwareVersionValue", u"01.05"_s},
        {u"lPlateVerValue", u"1.2"_s},
        {u"lProgramVersionValue", u"1.0.0.0"_s},
    };
    for (const auto &[name, text] : expected)
        EXPECT_EQ(label(form, QString::fromUtf16(name))->text(), text) << qPrintable(QString::fromUtf16(name));
    EXPECT_EQ(label(form, u"lModel"_s)->text(), u"Модель:"_s) << "captions stay";
    EXPECT_TRUE(form.isVisible());
}

TEST(TFormInfo, FollowsIdentificationAndOnlyHidesOnClose)
{
    test::RecordingFrontend frontend;
    // The link gets ownership through the unique_ptr below; this raw pointer stays behind to
    // script the answers.
    auto *fake = new FakeSerialTransport;
    // Reports one port whose hardware ID passes the detector rule. The path need not exist,
    // because the transport is a fake.
    struct OnePort : PortEnumerator
    {
        QList<PortRecord> enumerate() const override
        {
            return {{u"USB\\VID_0483&PID_5740&REV_0200"_s, u"/dev/ttyACM0"_s}};
        }
    };
    DeviceLink link(frontend, std::make_unique<OnePort>(), std::unique_ptr<SerialTransport>(fake),
                    u"http://updates.test"_s, u"/nonexistent"_s);
    // Created on the heap so that a form deleting itself on close could really do so, and the
    // QPointer would then turn null.
    auto *form = new TFormInfo;
    QPointer<TFormInfo> alive(form);
    QObject::connect(&link, &DeviceLink::identified, form, &TFormInfo::showIdentity);

    // Day 1, month 2 and year 0x11 = 17 give "1.2.2017", and the firmware's four characters "0300"
    // give "03.00".
    fake->answerEveryInfo(test::InfoAnswer()
                              .model(2)
                              .serial(QByteArray(12, '\x11'))
                              .database(1, 2, 0x11)
                              .firmware("0300")
                              .plate(3, 4)
                              .bytes());
    // One tick is enough to find the port, identify the device and emit the signal.
    link.watchTick();
    ASSERT_TRUE(link.isConnected());
    EXPECT_EQ(label(*form, u"lModelValue"_s)->text(), u"Corvane 7X Duo"_s) << "written while hidden";
    EXPECT_EQ(label(*form, u"lDatabaseVersionValue"_s)->text(), u"1.2.2017"_s);
    // The answer's bytes carry no program version and the decoder leaves that text empty, so this
    // one does not come from the detector.
    EXPECT_EQ(label(*form, u"lProgramVersionValue"_s)->text(), u"0.0.0.0"_s);

    form->show();
    EXPECT_TRUE(form->close());
    // Deletion on close is a posted event and no event loop runs here. Without this call the next
    // check would pass even for a form that had asked to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull()) << "closing only hides the window";
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(label(*form, u"lFirmwareVersionValue"_s)->text(), u"03.00"_s) << "and keeps its values";
    delete form;
}

TEST(TFormInfo, ControlBytesOfTheDetectorShowAsVisibleMarks)
{
    // The value labels wrap: a line break among the detector's bytes would
    // put the rest of the value on a second line the label has no room for.
    // (The search takes no such answer for the detector's; the window shows
    // whatever it is given all the same.)
    struct Case
    {
        QByteArray firmware;
        QString shown;
    };
    // Each control byte becomes one question mark, and the dot still goes after the second
    // character: "0\n05" gives "0?" + "." + "05". The DEL literal is split because a hex escape
    // would otherwise take in the digits after it.
    const Case cases[] = {
        {QByteArray("0\n05"), u"0?.05"_s},
        {QByteArray("\x1b[2J"), u"?[.2J"_s},
        {QByteArray("01\r\t"), u"01.??"_s},
        {QByteArray("\x7f" "105"), u"?1.05"_s},
    };
    // One form serves all the cases, so each call also has to replace the text of the case before.
    TFormInfo form;
    form.show();
    const QLabel *firmware = label(form, u"lFirmwareVersionValue"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware.toHex().toStdString());
        const auto decoded = decodeInfoAnswer(test::InfoAnswer().firmware(c.firmware).bytes());
        ASSERT_TRUE(decoded);
        form.showIdentity(decoded->identity, decoded->display);
        EXPECT_EQ(firmware->text(), c.shown);
    }
}

TEST(TFormInfo, MarkupInTheDetectorsBytesIsShownAsText)
{
    // The firmware's four characters are whatever the device sends; every
    // value label shows its text as text, the detector's or not.
    test::RecordingFrontend frontend;
    auto *fake = new FakeSerialTransport;
    // An existing path counts as a present port, so the test program's own file stands for one.
    DeviceLink link(frontend, std::make_unique<ConfiguredPortEnumerator>(QCoreApplication::applicationFilePath()),
                    std::unique_ptr<SerialTransport>(fake), u"http://updates.test"_s, u"/nonexistent"_s);
    // No watch tick here: the port has to be found before IdentifyDevice can ask it.
    ASSERT_TRUE(link.FindDevicePort());
    TFormInfo form;
    QObject::connect(&link, &DeviceLink::identified, &form, &TFormInfo::showIdentity);
    form.show();
    fake->answerEveryInfo(test::InfoAnswer().firmware("<b>&").bytes());
    ASSERT_TRUE(link.IdentifyDevice());
    const QLabel *firmware = label(form, u"lFirmwareVersionValue"_s);
    EXPECT_EQ(firmware->text(), u"<b.>&"_s);
    EXPECT_LE(firmware->sizeHint().height(), 2 * firmware->fontMetrics().height());
    for (const LabelRow &row : kLabels) {
        if (row.caption)
            continue;
        const QString name = QString::fromUtf16(row.name);
        EXPECT_EQ(label(form, name)->textFormat(), Qt::PlainText) << qPrintable(name);
    }
}

} // namespace
