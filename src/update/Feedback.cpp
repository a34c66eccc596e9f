/*
 * Checks what a user types into a feedback form and encodes it for sending. The message should go
 * through messageWithCrLf first, because checkEntries counts a line break as two characters and
 * feedbackBody sends the text as it stands. checkEntries picks one verdict, entryWarning turns it
 * into words, and feedbackBody joins the fields in windows-1251. The functions share no state, and
 * feedbackBody does not run the check itself, so the caller has to.
 */
#include "update/Feedback.h"

#include "common/AppTexts.h"
#include "common/CodePage.h"
#include "update/UpdateProtocol.h"

using namespace Qt::StringLiterals;

namespace corvane::feedback {

namespace {

constexpr int kMinimumEmailLength = 6;
constexpr int kMinimumMessageLength = 10;

bool isControlOrBlank(char16_t c)
{
    // Compares the UTF-16 unit, so space, tab, CR and LF count, while a no-break space (160) does
    // not.
    return c <= 32;
}

} // namespace

QString withoutRejectedEmailCharacters(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(u'$');
    cleaned.remove(u'%');
    cleaned.remove(u'&');
    return cleaned;
}

QString messageWithCrLf(const QString &plainText)
{
    QString text = plainText;
    // A lone CR or LF, or the paragraph separators of a rich-text control,
    // each become one CR LF.
    text.replace(u"\r\n"_s, u"\n"_s);
    // CR LF pairs must be folded before this step: a pair met here would turn into two line feeds
    // and come out as two breaks.
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    // Each break is a single LF by now and grows by one character: "a\nb" goes from 3 to 4.
    text.replace(u"\n"_s, u"\r\n"_s);
    return text;
}

QString trimControl(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isControlOrBlank(text.at(begin).unicode()))
        ++begin;
    // Stops at begin, so a text of nothing but blanks gives an empty string.
    while (end > begin && isControlOrBlank(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

EntryCheck checkEntries(const QString &phone, const QString &email, const QString &message)
{
    // A phone makes the e-mail irrelevant; the e-mail's form is not judged.
    // An address given but too short is named as such, not called missing.
    const qsizetype emailLength = trimControl(email).size();
    if (trimControl(phone).isEmpty() && emailLength < kMinimumEmailLength)
        return emailLength == 0 ? EntryCheck::NoContact : EntryCheck::ShortEmail;
    if (message.size() < kMinimumMessageLength)
        return EntryCheck::NoMessage;
    return EntryCheck::Accepted;
}

QString entryWarning(EntryCheck check)
{
    switch (check) {
    case EntryCheck::NoContact:
        return UpdateTexts::tr("Вы не ввели ни номера телефона, ни адреса электронной почты\n"
                               "Пожалуйста, заполните одно из этих полей.");
    case EntryCheck::ShortEmail:
        return UpdateTexts::tr("Адрес электронной почты слишком короткий: нужно не менее %1 символов.\n"
                               "Пожалуйста, укажите адрес полностью или номер телефона.")
            .arg(kMinimumEmailLength);
    case EntryCheck::NoMessage:
        return UpdateTexts::tr("Вы не написали ничего в сообщении.\nПожалуйста, напишите что-нибудь.");
    // Leaves the switch for the empty string below: an accepted entry has no warning.
    case EntryCheck::Accepted:
        break;
    }
    return {};
}

QByteArray feedbackBody(const QString &name, const QString &phone, const QString &email, const QString &message)
{
    QByteArray body;
    // The namespace has to be written out: a plain trimControl here finds the QString version
    // above, which hides the outer one used on the encoded text.
    body += "form_nam=" + corvane::trimControl(toCp1251(name));
    body += ";form_tel=" + corvane::trimControl(toCp1251(phone));
    body += ";form_ema=" + corvane::trimControl(toCp1251(email));
    body += ";form_tex=" + toCp1251(message);
    return body;
}

} // namespace corvane::feedback
