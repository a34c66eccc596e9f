#pragma once

#include <QString>

namespace corvane {

// The two languages the programs speak. Russian is the programs' own: their
// Russian texts are the sources, shown as they are; the English ones come
// from the catalogue translations/corvane_en.ts. The few texts written in
// English (the window's --help and notices) are sources too, and
// translations/corvane_ru.ts gives them in Russian.
enum class Language { Russian, English };

// The variables that name the user's language, as gettext reads them.
struct LanguageVariables
{
    QString language; // LANGUAGE: a colon-separated list, most wanted first
    QString lcAll; // LC_ALL
    QString lcMessages; // LC_MESSAGES
    QString lang; // LANG
};

// The language those variables ask for: the first of LANGUAGE (its first
// non-empty entry), LC_ALL, LC_MESSAGES and LANG that is set and not empty
// decides. English when its language code (before '_', '.' or '@') is "en";
// Russian for anything else, "C", "POSIX" and nothing set included.
Language languageOf(const LanguageVariables &variables);
// The same for this process's environment.
Language environmentLanguage();

// Makes the program speak `language`: loads its catalogues (the program's
// own and, for Russian, Qt's, for the standard buttons and dialogs) and
// installs them into the application object when there is one; until then
// translated() reads them. Replaces the catalogues of an earlier call.
void useLanguage(Language language);
// The language of the last useLanguage().
Language usedLanguage();
// Installs the catalogues into the application object just made; when no
// language was chosen yet, chooses the environment's first. Both programs
// call this right after making their application object.
void installLanguage();

// `source` of `context` in the language chosen, also where no application
// object exists yet (the window answers --help before making one): the
// catalogue's translation, or the source itself when it has none.
QString translated(const char *context, const char *source);

} // namespace corvane
