// The catalogues in translations/: every Russian text has its English, with
// the same places for values, and the programs carry what the files say.
#include "LanguageScope.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using corvane::test::hasCyrillic;

namespace {

// One message of a .ts catalogue. readCatalogue fills a list of these from the source files, and
// the tests hold each finished translation against the .qm built into the program, then the two
// lists against each other.
struct Entry
{
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// Reads the XML in one pass, relying on its order: a context's name, then its messages, each with
// source before translation. A file that does not open fails the test but still returns, with an
// empty list.
QList<Entry> readCatalogue(const QString &name)
{
    QFile file(QStringLiteral(CORVANE_TRANSLATIONS_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QXmlStreamReader xml(&file);
    QList<Entry> entries;
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"name"_s) {
            context = xml.readElementText();
        } else if (xml.name() == u"message"_s) {
            // Appended at the opening tag, so that the source and translation that follow have an
            // entry for last() to fill.
            entries.append({context, {}, {}, false});
        } else if (xml.name() == u"source"_s) {
            entries.last().source = xml.readElementText();
        } else if (xml.name() == u"translation"_s) {
            // Read before readElementText, which moves the reader on to the end tag, where the
            // attributes are gone.
            const QString type = xml.attributes().value(u"type"_s).toString();
            entries.last().translation = xml.readElementText();
            // Any type attribute, such as "unfinished", or an empty text leaves the entry
            // unfinished.
            entries.last().finished = type.isEmpty() && !entries.last().translation.isEmpty();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

QStringList placeholders(const QString &text)
{
    static const QRegularExpression place(u"%(\\d+)"_s);
    QStringList found;
    for (const QRegularExpressionMatch &m : place.globalMatch(text))
        found << m.captured();
    // A translation may reorder its values: "%2 of %1" and "%1: %2" both give %1, %2. Repeats
    // stay, so a place used twice must be used twice in both.
    found.sort();
    return found;
}

// The line break keeps context and source apart, so that different pairs do not run together into
// one key.
QString key(const Entry &e) { return e.context + u'\n' + e.source; }

TEST(Catalogues, EveryRussianTextHasItsEnglish)
{
    const QList<Entry> english = readCatalogue(u"corvane_en.ts"_s);
    // Without a minimum, an empty list would skip the loop and pass.
    ASSERT_GT(english.size(), 200);
    QTranslator embedded;
    ASSERT_TRUE(embedded.load(u":/i18n/corvane_en.qm"_s)) << "built into the programs";
    int russian = 0;
    for (const Entry &e : english) {
        SCOPED_TRACE((e.context + u": "_s + e.source).toStdString());
        if (!hasCyrillic(e.source)) {
            // Written in English: shown as it is.
            EXPECT_FALSE(e.finished);
            continue;
        }
        ++russian;
        EXPECT_TRUE(e.finished);
        EXPECT_FALSE(hasCyrillic(e.translation)) << e.translation.toStdString();
        EXPECT_EQ(placeholders(e.translation), placeholders(e.source));
        EXPECT_EQ(embedded.translate(e.context.toUtf8().constData(), e.source.toUtf8().constData()), e.translation)
            << "the programs carry the catalogue as it is now";
    }
    EXPECT_GT(russian, 200);
}

TEST(Catalogues, EnglishTextsHaveTheirRussian)
{
    const QList<Entry> russian = readCatalogue(u"corvane_ru.ts"_s);
    QTranslator embedded;
    ASSERT_TRUE(embedded.load(u":/i18n/corvane_ru.qm"_s));
    int translated = 0;
    for (const Entry &e : russian) {
        SCOPED_TRACE((e.context + u": "_s + e.source).toStdString());
        // A source that starts with "Usage:" counts as English even with Cyrillic in it, so it
        // goes on to the translation checks.
        if (hasCyrillic(e.source) && !e.source.startsWith(u"Usage:"_s)) {
            // The program's own language: shown as it is.
            EXPECT_FALSE(e.finished);
            continue;
        }
        if (!e.finished)
            continue; // to come with the terminal program's texts
        ++translated;
        EXPECT_TRUE(hasCyrillic(e.translation));
        EXPECT_EQ(placeholders(e.translation), placeholders(e.source));
        EXPECT_EQ(embedded.translate(e.context.toUtf8().constData(), e.source.toUtf8().constData()), e.translation);
    }
    // The window's help and its notices at least.
    EXPECT_GE(translated, 3);
}

TEST(Catalogues, BothHoldTheSameTexts)
{
    QSet<QString> english;
    for (const Entry &e : readCatalogue(u"corvane_en.ts"_s))
        english.insert(key(e));
    QSet<QString> russian;
    for (const Entry &e : readCatalogue(u"corvane_ru.ts"_s))
        russian.insert(key(e));
    // Sets ignore order and duplicates: only a text found in just one catalogue fails.
    EXPECT_EQ(english, russian) << "refreshed together (scripts/update-translations)";
}

} // namespace
