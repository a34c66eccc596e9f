#include "common/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <array>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The language code of a locale name: "en" of "en_GB.UTF-8" or "en@quot".
QString languageCode(const QString &name)
{
    qsizetype end = 0;
    while (end < name.size() && name[end] != u'_' && name[end] != u'.' && name[end] != u'@')
        ++end;
    return name.left(end);
}

struct Catalogues
{
    bool chosen = false;
    Language language = Language::Russian;
    // Kept for the whole run (never deleted at exit: the application object
    // may outlive any static of ours).
    std::array<QTranslator *, 2> loaded{}; // the program's own, Qt's
    QPointer<QCoreApplication> installedIn;
};

Catalogues &catalogues()
{
    static Catalogues *kept = new Catalogues;
    return *kept;
}

void removeLoaded(Catalogues &c)
{
    for (QTranslator *&translator : c.loaded) {
        if (translator == nullptr)
            continue;
        if (c.installedIn)
            QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    c.installedIn = nullptr;
}

void installLoaded(Catalogues &c)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr || c.installedIn == app)
        return;
    // The earlier application object took its list of catalogues with it.
    for (QTranslator *translator : c.loaded)
        if (translator != nullptr)
            QCoreApplication::installTranslator(translator);
    c.installedIn = app;
}

QTranslator *loadedOrNothing(const QString &file, const QString &folder)
{
    auto *translator = new QTranslator;
    if (translator->load(file, folder))
        return translator;
    delete translator;
    return nullptr;
}

} // namespace

Language languageOf(const LanguageVariables &variables)
{
    QString name;
    for (const QString &entry : variables.language.split(u':', Qt::SkipEmptyParts)) {
        name = entry;
        break;
    }
    for (const QString *next : {&variables.lcAll, &variables.lcMessages, &variables.lang})
        if (name.isEmpty())
            name = *next;
    return languageCode(name) == u"en"_s ? Language::English : Language::Russian;
}

Language environmentLanguage()
{
    return languageOf({qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                       qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG")});
}

void useLanguage(Language language)
{
    Catalogues &c = catalogues();
    removeLoaded(c);
    c.chosen = true;
    c.language = language;
    // Built into the programs (see translations/CMakeLists.txt).
    c.loaded[0] = loadedOrNothing(language == Language::English ? u"corvane_en"_s : u"corvane_ru"_s, u":/i18n"_s);
    // The standard buttons (Yes, No, Cancel) and the file dialog, where Qt's
    // Russian texts are installed; Qt's own texts are English already.
    if (language == Language::Russian)
        c.loaded[1] = loadedOrNothing(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    installLoaded(c);
}

Language usedLanguage()
{
    return catalogues().language;
}

void installLanguage()
{
    Catalogues &c = catalogues();
    if (!c.chosen)
        useLanguage(environmentLanguage());
    else
        installLoaded(c);
}

QString translated(const char *context, const char *source)
{
    if (QCoreApplication::instance() != nullptr && catalogues().installedIn == QCoreApplication::instance())
        return QCoreApplication::translate(context, source);
    for (const QTranslator *translator : catalogues().loaded) {
        if (translator == nullptr)
            continue;
        const QString text = translator->translate(context, source);
        if (!text.isNull())
            return text;
    }
    return QString::fromUtf8(source);
}

} // namespace corvane
