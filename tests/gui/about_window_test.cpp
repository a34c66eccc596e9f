/*
 * Builds the company window on its own and compares its title, fixed size, labels and picture with
 * the expected layout. Widgets are looked up by object name, so a renamed label fails the lookup
 * before its text or geometry is read. The end of the test closes the same object and shows it
 * again.
 */
#include "app/TFormAbout.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AboutWindow, ContentAsLaidOut)
{
    corvane::TFormAbout about;
    EXPECT_EQ(about.windowTitle(), u"О компании..."_s);
    EXPECT_EQ(about.minimumSize(), QSize(381, 225));
    EXPECT_EQ(about.maximumSize(), QSize(381, 225));

    struct Row { QString name, startsWith; QRect geometry; };
    // An empty startsWith matches whatever text the label has, so the last two rows check no
    // beginning; the search for '@' below covers them.
    const Row rows[] = {
        {u"Label1"_s, u"Сайт: "_s, {8, 16, 59, 23}},
        {u"lSite"_s, u"www."_s, {85, 16, 269, 23}},
        {u"Label2"_s, u"Телефоны: "_s, {8, 56, 116, 23}},
        {u"Label3"_s, u"+7"_s, {142, 56, 170, 23}},
        {u"Label4"_s, u"+7"_s, {142, 85, 170, 23}},
        {u"Label5"_s, u"Электронная почта: "_s, {8, 128, 204, 23}},
        {u"Label6"_s, QString(), {160, 157, 204, 23}},
        {u"Label7"_s, QString(), {117, 188, 247, 23}},
    };
    for (const Row &row : rows) {
        const auto *label = about.findChild<QLabel *>(row.name);
        // A fatal check, because the lines after it dereference the pointer.
        ASSERT_NE(label, nullptr) << row.name.toStdString();
        EXPECT_TRUE(label->text().startsWith(row.startsWith)) << row.name.toStdString();
        EXPECT_EQ(label->geometry(), row.geometry) << row.name.toStdString();
        EXPECT_EQ(label->font().pixelSize(), 19);
        EXPECT_TRUE(label->text().endsWith(u' ')) << "contact texts end with a blank";
    }
    for (const char *mail : {"Label6", "Label7"})
        EXPECT_TRUE(about.findChild<QLabel *>(QString::fromLatin1(mail))->text().contains(u'@'));

    const auto *image = about.findChild<QLabel *>(u"Image1"_s);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), QRect(8, 157, 97, 60));
    ASSERT_FALSE(image->pixmap().isNull());
    // 280 x 80 scaled proportionally into 97 x 60.
    EXPECT_EQ(image->pixmap().width(), 97);
    // The width is the tighter limit: 97 * 80 / 280 = 27.7, cut to 27, well inside the 60
    // available.
    EXPECT_EQ(image->pixmap().height(), 27);

    // Closing only hides it; it can be shown again.
    about.show();
    about.close();
    EXPECT_FALSE(about.isVisible());
    about.show();
    EXPECT_TRUE(about.isVisible());
}
