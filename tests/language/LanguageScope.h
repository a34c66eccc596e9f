#pragma once

#include "common/Language.h"

#include <QByteArray>
#include <QList>
#include <QPair>


namespace corvane::test {

// Sets the language variables of the environment for one test (the others
// of LANGUAGE, LC_ALL, LC_MESSAGES and LANG unset) and makes the program
// speak what they ask for, as a program started in it would; afterwards the
// environment and the suite's language (Russian, see tests/support) are back.
class LanguageScope
{
public:
    using Variables = QList<QPair<const char *, QByteArray>>;
    explicit LanguageScope(const Variables &variables)
    {
        for (const char *name : kNames) {
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
        for (const auto &[name, value] : variables)
            qputenv(name, value);
        useLanguage(environmentLanguage());
    }
    ~LanguageScope()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
        useLanguage(environmentLanguage());
    }
    LanguageScope(const LanguageScope &) = delete;
    LanguageScope &operator=(const LanguageScope &) = delete;

private:
    static constexpr const char *kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

inline bool hasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

} // namespace corvane::test
