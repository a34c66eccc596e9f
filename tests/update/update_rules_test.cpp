#include "common/CodePage.h"
#include "update/Feedback.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;

TEST(UpdateRules, DatabaseVersionFoundOnlyWithoutNeighbouringDigits)
{
    struct Row
    {
        const char *item;
        const char *version;
        bool found;
    };
    const Row rows[] = {
        {"15122015", "15122015", true},
        // The newer database must be downloaded, not taken for the current one.
        {"15122015", "5122015", false},
        {"51220150", "5122015", false},
        {"15122016", "15122015", false},
        // Inside a longer text the version still counts.
        {"base:5122015", "5122015", true},
        {"5122015;", "5122015", true},
        {"v5122015b", "5122015", true},
        // A later occurrence may stand alone where the first does not.
        {"15122015/5122015", "5122015", true},
        {"", "15122015", false},
        // A detector that gave no version is never current.
        {"", "", false},
        {"abc", "", false},
        {"15122015", "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.item) + " / " + row.version);
        EXPECT_EQ(update::databaseVersionFound(QByteArray(row.item), QByteArray(row.version)), row.found);
    }
}

TEST(UpdateRules, FirmwareItemLengthAndVersion)
{
    struct Row
    {
        const char *item;
        bool valid;
        bool current;
        const char *version = "01.05";
    };
    const Row rows[] = {
        {"01.05", true, true},
        {"01.06", true, false},
        {"1.5", false, false},
        {"01.050", false, true},
        {"", false, false},
        {"error", true, false},
        // Zero bytes where the detector keeps its firmware version: never
        // current, so such a detector gets the server's firmware.
        {"01.05", true, false, ""},
        {"", false, false, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.item) + " / " + row.version);
        EXPECT_EQ(update::firmwareVersionItemValid(QByteArray(row.item)), row.valid);
        EXPECT_EQ(update::firmwareVersionFound(QByteArray(row.item), QByteArray(row.version)), row.current);
    }
}

TEST(UpdateRules, ImageSizeLimits)
{
    struct Row
    {
        qint64 size;
        update::ImageSize verdict;
    };
    const Row rows[] = {
        {0, update::ImageSize::TooShort},
        {16383, update::ImageSize::TooShort},
        {16384, update::ImageSize::Acceptable},
        {3144705, update::ImageSize::Acceptable}, // larger than any database file
        {3932100, update::ImageSize::Acceptable}, // 65,535 packets
        {3932101, update::ImageSize::TooLong},    // packet number would wrap to 0
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(update::checkImageSize(row.size), row.verdict);
    }
}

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
    const QString message = u"0123456789"_s;
    struct Row
    {
        const char *name;
        QString phone;
        QString email;
        QString message;
        EntryCheck verdict;
    };
    const Row rows[] = {
        {"phone only", u"5"_s, u""_s, message, EntryCheck::Accepted},
        {"email of 6", u""_s, u"a@b.cd"_s, message, EntryCheck::Accepted},
        {"email of 5 after trimming", u"  "_s, u" a@b.c\t"_s, message, EntryCheck::NoContact},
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
    for (int i = 0; i < 1500; ++i)
        plain += u"я\n"_s;
    const QString message = feedback::messageWithCrLf(plain);
    ASSERT_EQ(message.size(), 4500);
    const QByteArray name(feedback::kNameMaxLength, 'n');
    const QByteArray email(feedback::kEmailMaxLength, 'e');
    const QByteArray body = feedback::feedbackBody(QString::fromLatin1(name), u"0123456789012345"_s,
                                                   QString::fromLatin1(email), message);
    const QByteArray line = feedbackLine("login", "pass", body);
    EXPECT_TRUE(line.startsWith("i=login;p=pass;v=4;form_nam=" + name + ";form_tel=0123456789012345;form_ema="));
    EXPECT_TRUE(line.endsWith(";form_tex=" + toCp1251(message)));
    EXPECT_EQ(line.size(), 19 + 9 + 64 + 10 + 16 + 10 + 255 + 10 + 4500);
}
