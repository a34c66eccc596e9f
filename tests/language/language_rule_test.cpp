// Which language the environment asks for.
#include "LanguageScope.h"

#include "common/Language.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using corvane::Language;
using corvane::LanguageVariables;

namespace {

TEST(LanguageRule, FirstSetVariableDecides)
{
    struct Case
    {
        LanguageVariables variables; // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        Language expected;
    };
    const Language en = Language::English;
    const Language ru = Language::Russian;
    const Case cases[] = {
        // Nothing set, or the plain C locale: the program's own language.
        {{}, ru},
        {{{}, {}, {}, u"C"_s}, ru},
        {{{}, {}, {}, u"POSIX"_s}, ru},
        {{{}, {}, {}, u"C.UTF-8"_s}, ru},
        // English in any of its spellings.
        {{{}, {}, {}, u"en"_s}, en},
        {{{}, {}, {}, u"en_US.UTF-8"_s}, en},
        {{{}, {}, {}, u"en_GB"_s}, en},
        {{{}, {}, {}, u"en@quot"_s}, en},
        {{{}, {}, {}, u"en_IE.ISO-8859-1@euro"_s}, en},
        // Every other language: Russian.
        {{{}, {}, {}, u"ru_RU.UTF-8"_s}, ru},
        {{{}, {}, {}, u"de_DE.UTF-8"_s}, ru},
        {{{}, {}, {}, u"eo"_s}, ru},
        {{{}, {}, {}, u"eng"_s}, ru},
        // LC_MESSAGES before LANG, LC_ALL before both, even when it is C.
        {{{}, {}, u"en_US.UTF-8"_s, u"ru_RU.UTF-8"_s}, en},
        {{{}, {}, u"ru_RU.UTF-8"_s, u"en_US.UTF-8"_s}, ru},
        {{{}, u"en_GB.UTF-8"_s, u"ru_RU.UTF-8"_s, u"ru_RU.UTF-8"_s}, en},
        {{{}, u"C"_s, u"en_US.UTF-8"_s, u"en_US.UTF-8"_s}, ru},
        // LANGUAGE first of all: its first entry that is not empty.
        {{u"en:ru"_s, {}, {}, u"ru_RU.UTF-8"_s}, en},
        {{u"ru:en"_s, u"en_US.UTF-8"_s, {}, {}}, ru},
        {{u"::en_GB:ru"_s, {}, {}, u"ru_RU.UTF-8"_s}, en},
        {{u"de"_s, {}, {}, u"en_US.UTF-8"_s}, ru},
        // An empty variable, or a LANGUAGE of empty entries only, counts as unset.
        {{u""_s, u""_s, u""_s, u"en_US.UTF-8"_s}, en},
        {{u":"_s, {}, u"en_US.UTF-8"_s, {}}, en},
        {{u":"_s, u""_s, u""_s, u""_s}, ru},
    };
    for (const Case &c : cases) {
        const LanguageVariables &v = c.variables;
        SCOPED_TRACE(u"LANGUAGE=%1 LC_ALL=%2 LC_MESSAGES=%3 LANG=%4"_s.arg(v.language, v.lcAll, v.lcMessages, v.lang)
                         .toStdString());
        EXPECT_EQ(corvane::languageOf(v), c.expected);
    }
}

TEST(LanguageRule, ReadFromTheProcessEnvironment)
{
    {
        corvane::test::LanguageScope scope(corvane::test::LanguageScope::Variables{{"LANGUAGE", ":en"}, {"LANG", "ru_RU.UTF-8"}});
        EXPECT_EQ(corvane::environmentLanguage(), Language::English);
        EXPECT_EQ(corvane::usedLanguage(), Language::English);
    }
    {
        corvane::test::LanguageScope scope(corvane::test::LanguageScope::Variables{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}});
        EXPECT_EQ(corvane::environmentLanguage(), Language::Russian);
    }
    EXPECT_EQ(corvane::usedLanguage(), Language::Russian) << "the suite's language once the scope is gone";
}

} // namespace
