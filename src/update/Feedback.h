#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::feedback {

// Limits of the feedback window's fields.
inline constexpr int kMessageMaxLength = 3000; // a line break counts once here
inline constexpr int kPhoneMaxLength = 16;
inline constexpr int kEmailMaxLength = 255;
inline constexpr int kNameMaxLength = 64;

// The e-mail field without "$", "%" and "&" (the server's form handling
// chokes on them); every other character, "@" among them, stays.
QString withoutRejectedEmailCharacters(const QString &text);

// The message as the window hands it on: every line break as CR LF.
QString messageWithCrLf(const QString &plainText);

// Removes every character of code 32 or less from both ends.
QString trimControl(const QString &text);

enum class EntryCheck {
    Accepted,
    NoContact, // neither a phone nor an e-mail
    ShortEmail, // no phone, and an e-mail shorter than 6 characters
    NoMessage, // fewer than 10 characters, line breaks counted as two
};
// `message` is the text with CR LF line breaks.
EntryCheck checkEntries(const QString &phone, const QString &email, const QString &message);

// The warning of a refused check (caption "Внимание").
QString entryWarning(EntryCheck check);

// "form_nam=…;form_tel=…;form_ema=…;form_tex=…" in windows-1251: name,
// phone and e-mail trimmed, the message (CR LF line breaks) as typed. Built
// to its full length whatever the message holds; nothing is escaped.
QByteArray feedbackBody(const QString &name, const QString &phone, const QString &email, const QString &message);

} // namespace corvane::feedback
