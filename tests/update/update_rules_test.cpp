/*
 * Checks, mostly through tables of inputs and expected results, how an offered version text is
 * ranked against what a detector reports, which image sizes pass, and how a feedback form is
 * validated and turned into bytes. Database rows first pass through an encoded info answer and its
 * decoder, so the comparison receives the same text and date that decoding yields. Firmware rows
 * hand over the detector's bytes directly. On the feedback side, line breaks are converted before
 * the message is counted or put into the body, and the login line is built around the finished
 * body. The tests share no state and can run in any order.
 */
#include "InfoAnswer.h"

#include "common/CodePage.h"
#include "device/DeviceIdentity.h"
#include "update/Feedback.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

// The detector's database version as its identification gives it.
DeviceIdentity detectorWithDatabase(int day, int month, int year)
{
    // The decoded result is dereferenced at once, so the answer has to decode even for numbers
    // that form no date, such as 31, 2, 26. That case shows up later as an invalid DatabaseDate,
    // not as a failed decode.
    return decodeInfoAnswer(test::InfoAnswer().database(day, month, year).bytes())->identity;
}

const char *orderName(update::VersionOrder order)
{
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added without a name here.
    switch (order) {
    case update::VersionOrder::Newer:
        return "newer";
    case update::VersionOrder::Current:
        return "current";
    case update::VersionOrder::Older:
        return "older";
    case update::VersionOrder::Unreadable:
        return "unreadable";
    case update::VersionOrder::Incomparable:
        return "incomparable";
    }
    return "?";
}

} // namespace

// The comparison takes both the detector's text and its date: an equal text settles the matter as
// Current, otherwise the possible dates of the offered text are compared with the detector's date.
TEST(UpdateRules, DatabaseVersionOrderedByItsDate)
{
    using update::VersionOrder;
    struct Row
    {
        const char *item;
        int day, month, year; // the detector's bytes 15, 16, 17
        VersionOrder order;
    };
    // "1112016" can be 1 November or 11 January 2016. Against 5.1.16 both are later, so Newer;
    // against 2.11.16 both are earlier, and against 5.6.16 only November is later, so both rows
    // give Older. Detectors at 1.11.16 and 11.1.16 have the same unpadded text, hence Current for
    // each. "01112016" has eight digits and means only 1 November, so it is Newer than 11.1.16.
    // "00200" is day 0, month 0, and 20 followed by year 0, joined without padding. With detector
    // date 31.2.26, "error" is still Unreadable: a bad offer outranks an incomparable detector.
    const Row rows[] = {
        {"15122015", 15, 12, 15, VersionOrder::Current},
        // The newer database must be downloaded, not taken for the current one.
        {"15122015", 5, 12, 15, VersionOrder::Newer},
        {"15122016", 15, 12, 15, VersionOrder::Newer},
        {"16122026", 15, 12, 15, VersionOrder::Newer},
        {"1632026", 15, 12, 15, VersionOrder::Newer},
        {"16.12.2026", 15, 12, 15, VersionOrder::Newer},
        // Another form of the detector's own date.
        {"15.12.2015", 15, 12, 15, VersionOrder::Current},
        {"01012010", 1, 1, 10, VersionOrder::Current},
        // Older ones are never called new.
        {"01012010", 15, 12, 15, VersionOrder::Older},
        {"112010", 15, 12, 15, VersionOrder::Older},
        {"1012010", 15, 12, 15, VersionOrder::Older},
        {"14122015", 15, 12, 15, VersionOrder::Older},
        // 1.11 or 11.1: newer only when both are, older when either is.
        {"1112016", 5, 1, 16, VersionOrder::Newer},
        {"1112016", 2, 11, 16, VersionOrder::Older},
        {"1112016", 5, 6, 16, VersionOrder::Older},
        // The detector's own text is current, whatever else it could mean.
        {"1112016", 1, 11, 16, VersionOrder::Current},
        {"1112016", 11, 1, 16, VersionOrder::Current},
        {"01112016", 11, 1, 16, VersionOrder::Newer},
        // Junk is an error answer, never an update.
        {"", 15, 12, 15, VersionOrder::Unreadable},
        {"error", 15, 12, 15, VersionOrder::Unreadable},
        {"Error:15122015", 15, 12, 15, VersionOrder::Unreadable},
        {"base:5122015", 5, 12, 15, VersionOrder::Unreadable},
        {"00122015", 15, 12, 15, VersionOrder::Unreadable},
        {"15132015", 15, 12, 15, VersionOrder::Unreadable},
        {"31022016", 15, 12, 15, VersionOrder::Unreadable},
        {"51220150", 5, 12, 15, VersionOrder::Unreadable},
        {"16000000", 15, 12, 15, VersionOrder::Unreadable},
        {"00.00", 15, 12, 15, VersionOrder::Unreadable},
        {"16.12.26", 15, 12, 15, VersionOrder::Unreadable},
        {"16122026x", 15, 12, 15, VersionOrder::Unreadable},
        {"2026", 15, 12, 15, VersionOrder::Unreadable},
        {"0112016", 15, 12, 15, VersionOrder::Unreadable},
        // A detector with no database yet takes any readable version.
        {"15122015", 0, 0, 0, VersionOrder::Newer},
        {"00200", 0, 0, 0, VersionOrder::Current},
        {"error", 0, 0, 0, VersionOrder::Unreadable},
        // One whose numbers make no date cannot be compared: neither newer
        // nor older, so never written unasked.
        {"16122026", 31, 2, 26, VersionOrder::Incomparable},
        {"01012010", 31, 2, 26, VersionOrder::Incomparable},
        {"16122026", 0, 12, 15, VersionOrder::Incomparable},
        {"error", 31, 2, 26, VersionOrder::Unreadable},
    };
    for (const Row &row : rows) {
        const DeviceIdentity detector = detectorWithDatabase(row.day, row.month, row.year);
        // Names the row by both texts, since the same offered item appears against several
        // detectors.
        SCOPED_TRACE(std::string(row.item) + " / " + detector.DatabaseVersion.toStdString());
        const VersionOrder order =
            update::compareDatabaseVersion(QByteArray(row.item), detector.DatabaseVersion, detector.DatabaseDate);
        // GoogleTest has no readable form for a value of this enum, so the name is added to the
        // failure message.
        EXPECT_EQ(order, row.order) << orderName(order);
    }
}

// Checks the step beneath the ordering: which dates a text can stand for, and how each is shown to
// the user.
TEST(UpdateRules, DatabaseVersionReadings)
{
    struct Row
    {
        const char *item;
        // The order of the readings matters, as QStringList compares element by element: for
        // "1112016" the one-digit day comes first.
        QStringList shown;
    };
    // Zeros stay as they were offered: "01012010" is shown as 01.01.2010, but "1.1.2010" without
    // them. 29 February is read for 2016 and refused for 2015, which is no leap year. "1.1.1999"
    // is a real date and still has no reading. A text without readings gives an empty list, not an
    // error.
    const Row rows[] = {
        {"1112016", {u"1.11.2016"_s, u"11.1.2016"_s}},
        {"11122016", {u"11.12.2016"_s}},
        {"01012010", {u"01.01.2010"_s}},
        {"532016", {u"5.3.2016"_s}},
        {"1632026", {u"16.3.2026"_s}},
        {"16.12.2026", {u"16.12.2026"_s}},
        {"1.1.2010", {u"1.1.2010"_s}},
        {"29022016", {u"29.02.2016"_s}},
        {"29022015", {}},
        {"1.1.1999", {}},
        {"", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.item);
        QStringList shown;
        for (const update::DatabaseReading &reading : update::databaseVersionReadings(QByteArray(row.item)))
            shown.append(reading.shown);
        EXPECT_EQ(shown, row.shown);
    }
    // The detector keeps the three numbers as a date beside its text.
    EXPECT_EQ(detectorWithDatabase(5, 3, 16).DatabaseDate, QDate(2016, 3, 5));
    // An impossible date must come out invalid rather than be moved to a neighbouring day; the
    // Incomparable rows of the ordering test rest on this.
    EXPECT_FALSE(detectorWithDatabase(31, 2, 16).DatabaseDate.isValid());
}

TEST(UpdateRules, FirmwareVersionOrderedByItsTwoNumbers)
{
    using update::VersionOrder;
    struct Row
    {
        const char *item;
        // A QByteArray, not a C string, because one row holds a zero byte in the middle. That row
        // passes its length explicitly; built from the bare literal, the value would end after
        // "01".
        QByteArray detector;
        VersionOrder order;
    };
    // The first number decides before the second, so 02.00 is newer than 01.99. Zeros are treated
    // differently on the two sides: a detector at 00.00 takes 01.04, while an offered 00.00 is
    // Unreadable even against an equal 00.00. The offer is judged first, so "1.5" stays Unreadable
    // whether the detector's version is empty or malformed.
    const Row rows[] = {
        {"01.05", "01.05", VersionOrder::Current},
        {"01.06", "01.05", VersionOrder::Newer},
        {"02.00", "01.99", VersionOrder::Newer},
        {"10.00", "09.99", VersionOrder::Newer},
        {"01.04", "01.05", VersionOrder::Older},
        {"00.99", "01.00", VersionOrder::Older},
        {"01.04", "00.00", VersionOrder::Newer},
        // Junk is an error answer, never an update.
        {"1.5", "01.05", VersionOrder::Unreadable},
        {"01.050", "01.05", VersionOrder::Unreadable},
        {"", "01.05", VersionOrder::Unreadable},
        {"error", "01.05", VersionOrder::Unreadable},
        {"ERROR", "01.05", VersionOrder::Unreadable},
        {"00.00", "01.05", VersionOrder::Unreadable},
        {"00.00", "00.00", VersionOrder::Unreadable},
        {"0a.05", "01.05", VersionOrder::Unreadable},
        {"01,05", "01.05", VersionOrder::Unreadable},
        {" 1.05", "01.05", VersionOrder::Unreadable},
        // Zero bytes where the detector keeps its firmware version: never
        // given any this way, so such a detector gets the server's.
        {"01.05", "", VersionOrder::Newer},
        {"1.5", "", VersionOrder::Unreadable},
        // A version of the detector's that is no version cannot be compared:
        // never written unasked.
        {"01.05", "B1.05", VersionOrder::Incomparable},
        {"01.05", QByteArray("01\0.05", 5), VersionOrder::Incomparable},
        {"99.99", "ab.cd", VersionOrder::Incomparable},
        {"1.5", "B1.05", VersionOrder::Unreadable},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.item) + " / " + row.detector.toStdString());
        const VersionOrder order = update::compareFirmwareVersion(QByteArray(row.item), row.detector);
        EXPECT_EQ(order, row.order) << orderName(order);
    }
}

// The lower limit is the same for both kinds, the upper one is passed in by the caller, and the
// packet count adds a ceiling that no maximum can raise.
TEST(UpdateRules, ImageSizeLimits)
{
    constexpr qint64 kDatabase = 3144704; // the largest database file the detector takes
    constexpr qint64 kFirmware = 2097148; // the largest firmware file
    struct Row
    {
        qint64 size;
        qint64 maximum;
        update::ImageSize verdict;
    };
    // Limits are inclusive, so each is tried at its value and one byte beyond: 16384 passes and
    // 16383 does not. 2500000 lies between the two maxima, so its verdict depends on the kind of
    // image. In the last two rows the maximum of 5000000 is out of the way: 3932100 is 65535 times
    // 60, and one byte more would need packet 65536.
    const Row rows[] = {
        {0, kDatabase, update::ImageSize::TooShort},
        {16383, kDatabase, update::ImageSize::TooShort},
        {16384, kDatabase, update::ImageSize::Acceptable},
        {16384, kFirmware, update::ImageSize::Acceptable},
        // An image from the server meets the limits of a file of its kind.
        {kDatabase, kDatabase, update::ImageSize::Acceptable},
        {kDatabase + 1, kDatabase, update::ImageSize::TooLong},
        {kFirmware, kFirmware, update::ImageSize::Acceptable},
        {kFirmware + 1, kFirmware, update::ImageSize::TooLong},
        {2500000, kFirmware, update::ImageSize::TooLong},
        {2500000, kDatabase, update::ImageSize::Acceptable},
        // Past 65,535 packets their numbers would wrap, whatever the kind.
        {3932100, 5000000, update::ImageSize::Acceptable},
        {3932101, 5000000, update::ImageSize::TooLong},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(update::checkImageSize(row.size, row.maximum), row.verdict);
    }
}

// Only the three characters go; blanks at the ends stay, since trimming belongs to the entry check
// and the body.
TEST(Feedback, EmailLosesOnlyDollarPercentAmpersand)
{
    struct Row
    {
        QString typed;
        QString kept;
    };
    const Row rows[] = {
        {u"a$b%c&d@e.ru"_s, u"abcd@e.ru"_s},
        {u"$%&"_s, u""_s},
        {u"ivan@mail.ru"_s, u"ivan@mail.ru"_s},
        {u" я#!*@x "_s, u" я#!*@x "_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        EXPECT_EQ(feedback::withoutRejectedEmailCharacters(row.typed), row.kept);
    }
}

TEST(Feedback, EntryChecks)
{
    using feedback::EntryCheck;
    // Exactly ten characters, the shortest message that passes, so rows using it are decided by
    // their contact fields alone.
    const QString message = u"0123456789"_s;
    struct Row
    {
        const char *name;
        QString phone;
        QString email;
        QString message;
        EntryCheck verdict;
    };
    // Phone and email are judged after trimming, the message is not. The message is counted with
    // its line breaks already converted: "1234567\n8" has 9 characters, becomes 10 and passes,
    // while "123456\n7" has 8, becomes 9 and fails. The email length matters only when there is no
    // phone.
    const Row rows[] = {
        {"phone only", u"5"_s, u""_s, message, EntryCheck::Accepted},
        {"email of 6", u""_s, u"a@b.cd"_s, message, EntryCheck::Accepted},
        {"email of 5 after trimming: given, but too short", u"  "_s, u" a@b.c\t"_s, message, EntryCheck::ShortEmail},
        {"email of blanks", u""_s, u" \t "_s, message, EntryCheck::NoContact},
        {"a phone makes a short email do", u"5"_s, u"a@b"_s, message, EntryCheck::Accepted},
        {"phone of blanks", u"   "_s, u""_s, message, EntryCheck::NoContact},
        {"contact checked first", u""_s, u""_s, u""_s, EntryCheck::NoContact},
        {"9 characters", u"5"_s, u""_s, u"123456789"_s, EntryCheck::NoMessage},
        {"9 with a line break counted twice", u"5"_s, u""_s,
         feedback::messageWithCrLf(u"1234567\n8"_s), EntryCheck::Accepted},
        {"8 with a line break", u"5"_s, u""_s, feedback::messageWithCrLf(u"123456\n7"_s), EntryCheck::NoMessage},
        {"five empty lines", u"5"_s, u""_s, feedback::messageWithCrLf(u"\n\n\n\n\n"_s), EntryCheck::Accepted},
        {"blanks count", u"5"_s, u""_s, u"          "_s, EntryCheck::Accepted},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(feedback::checkEntries(row.phone, row.email, row.message), row.verdict);
    }
    EXPECT_EQ(feedback::entryWarning(EntryCheck::NoContact),
              u"Вы не ввели ни номера телефона, ни адреса электронной почты\nПожалуйста, заполните одно из этих полей."_s);
    EXPECT_EQ(feedback::entryWarning(EntryCheck::ShortEmail),
              u"Адрес электронной почты слишком короткий: нужно не менее 6 символов.\n"
              u"Пожалуйста, укажите адрес полностью или номер телефона."_s);
    EXPECT_EQ(feedback::entryWarning(EntryCheck::NoMessage),
              u"Вы не написали ничего в сообщении.\nПожалуйста, напишите что-нибудь."_s);
}

TEST(Feedback, BodyTrimsFieldsButNotTheMessage)
{
    struct Row
    {
        const char *name;
        QString userName, phone, email, message;
        QByteArray expected;
    };
    // Semicolons and equals signs are not escaped, so a name "a;b=c" looks like a further field in
    // the body. The euro sign exists in code page 1251 as byte 0x88, whereas each Japanese
    // character has no place there and turns into one question mark.
    const Row rows[] = {
        {"trimmed fields", u" \tИван "_s, u" 123 "_s, u"\na@b.ru "_s, u"  hi\r\nthere  "_s,
         "form_nam=" + toCp1251(u"Иван"_s) + ";form_tel=123;form_ema=a@b.ru;form_tex=  hi\r\nthere  "},
        {"separators sent as typed", u"a;b=c"_s, u""_s, u"x=y;z"_s, u"p=1;q=2"_s,
         "form_nam=a;b=c;form_tel=;form_ema=x=y;z;form_tex=p=1;q=2"},
        {"unmappable characters become ?", u"日本"_s, u""_s, u""_s, u"€ 日"_s,
         "form_nam=??;form_tel=;form_ema=;form_tex=\x88 ?"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(feedback::feedbackBody(row.userName, row.phone, row.email, row.message), row.expected);
    }
}

TEST(Feedback, LongestMessageIsSentWhole)
{
    // 3000 characters, every second one a line break: 4500 bytes of message,
    // more than any fixed buffer the window's limits once suggested.
    QString plain;
    // Each round adds two characters, 3000 in all; conversion then adds one for each of the 1500
    // line breaks.
    for (int i = 0; i < 1500; ++i)
        plain += u"я\n"_s;
    const QString message = feedback::messageWithCrLf(plain);
    // An ASSERT, because the byte counts below mean nothing if this length is off.
    ASSERT_EQ(message.size(), 4500);
    // ASCII filler takes one byte per character, so the limits in characters are also lengths in
    // bytes.
    const QByteArray name(feedback::kNameMaxLength, 'n');
    const QByteArray email(feedback::kEmailMaxLength, 'e');
    const QByteArray body = feedback::feedbackBody(QString::fromLatin1(name), u"0123456789012345"_s,
                                                   QString::fromLatin1(email), message);
    const QByteArray line = feedbackLine("login", "pass", body);
    EXPECT_TRUE(line.startsWith("i=login;p=pass;v=4;form_nam=" + name + ";form_tel=0123456789012345;form_ema="));
    EXPECT_TRUE(line.endsWith(";form_tex=" + toCp1251(message)));
    // The parts in order: the login prefix up to "v=4;" is 19 bytes, "form_nam=" 9, the name 64,
    // then three field labels of 10 bytes each, followed by phone 16, email 255 and message 4500,
    // together 4893. The checks above stop before the email and resume after it, so this sum is
    // what shows that it was not cut. It also fixes the name and email limits at 64 and 255.
    EXPECT_EQ(line.size(), 19 + 9 + 64 + 10 + 16 + 10 + 255 + 10 + 4500);
}
