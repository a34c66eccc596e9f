/*
 * Builds the text of each request to the update server and takes its answers apart. A request line
 * is a run of "key=value" pairs joined by ";", where v tells the kinds apart, except that both
 * checks use v=0. formBody turns a finished line into the form body, and SplitAnswer turns an
 * answer into items. Lines and items are 8-bit windows-1251; only these two functions convert from
 * and to Unicode. Apart from the constant header list no state is kept.
 */
#include "update/UpdateProtocol.h"

#include "common/CodePage.h"
#include "device/DeviceIdentity.h"

namespace corvane {

namespace {

QByteArray formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() * 3);
    for (char c : utf8) {
        // Unsigned, because a negative char shifted right would index before the table. Byte 0xD0
        // gives hex[13] and hex[0], so "%D0".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-'
            || b == '.' || b == '_') {
            out.append(c);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return out;
}

// Code 0 is left out: SplitAnswer trims it at the ends, but inside the answer it belongs to an
// item.
bool isSeparatorBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// The identity's pairs shared by the checks and the downloads.
QByteArray identityPairs(const DeviceIdentity &id, bool withPlate, const QByteArray &login,
                         const QByteArray &password)
{
    QByteArray line = "model=" + QByteArray::number(id.ModelCode) + ";version=" + id.FirmwareVersion
        + ";base=" + id.DatabaseVersion + ";serial=" + id.SerialNumber;
    // Only the firmware check asks for this pair; the firmware download goes without it.
    if (withPlate)
        line += ";plata=" + id.PlateVersion;
    line += ";i=" + login + ";p=" + password;
    return line;
}

} // namespace

const QList<HttpHeader> &requestHeaders()
{
    // Built at the first call and kept, so the returned reference stays valid.
    static const QList<HttpHeader> headers = {
        {"Content-Type", "application/x-www-form; charset=windows-1251"},
        {"Content-Encoding", "windows-1251"},
        {"Content-Language", "windows-1251"},
        {"Accept",
         "text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/jpeg, image/gif, "
         "image/x-xbitmap, */*;q=0.1"},
        {"Accept-Charset", "windows-1251"},
        {"Accept-Encoding", "deflate, gzip, x-gzip, identity, *;q=0"},
        {"Accept-Language", "ru,en-us;q=0.7,en;q=0.3"},
        {"User-Agent",
         "Mozilla/3.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.0.10; compatible; Indy Library) Opera/9.27 "
         "(Windows NT 5.1; U; ru)"},
        {"Proxy-Connection", "Keep-Alive"},
    };
    return headers;
}

QByteArray formBody(const QByteArray &line)
{
    // The line is sent as Unicode text: its 8-bit characters are decoded from
    // the code page first, then encoded as UTF-8 escapes.
    const QString text = fromCp1251(line);
    // Only the first "=" divides; later ones are escaped with the value. "i=ann;v=6" becomes
    // "i=ann%3Bv%3D6".
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return formEncode(text);
    return formEncode(text.left(eq)) + '=' + formEncode(text.mid(eq + 1));
}

QList<QByteArray> SplitAnswer(const QString &answer)
{
    // Trim codes 0..32 from both ends.
    qsizetype begin = 0;
    qsizetype end = answer.size();
    while (begin < end && answer.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && answer.at(end - 1).unicode() <= 32)
        --end;

    QList<QByteArray> items;
    qsizetype i = begin;
    // Each pass adds one item and moves on by at least one character. The answer a;;"b;c" d gives
    // a, an empty item, b;c and d.
    while (i < end) {
        while (i < end && isSeparatorBlank(answer.at(i)))
            ++i;
        QString item;
        if (i < end && answer.at(i) == u'"') {
            ++i;
            while (i < end) {
                if (answer.at(i) == u'"') {
                    // A doubled quote adds one quote and the item goes on. Without a closing quote
                    // the item runs to the end of the answer.
                    if (i + 1 < end && answer.at(i + 1) == u'"') {
                        item.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote
                    break;
                }
                item.append(answer.at(i));
                ++i;
            }
        } else {
            const qsizetype start = i;
            while (i < end && answer.at(i) != u';' && !isSeparatorBlank(answer.at(i)))
                ++i;
            item = answer.mid(start, i - start);
        }
        items.append(toCp1251(item));
        // Blanks around a ";" belong to that one separator: "a ; b" is two items, not three.
        while (i < end && isSeparatorBlank(answer.at(i)))
            ++i;
        if (i < end && answer.at(i) == u';') {
            ++i;
            // A ";" at the very end is followed by one more, empty item: "a;" gives two. The loop
            // would stop before adding it.
            if (i == end)
                items.append(QByteArray());
        }
    }
    return items;
}

QByteArray trimControl(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // As a signed char, byte 0xC0 would be -64 and be trimmed as a blank. A text of blanks alone
    // ends with begin == end and comes back empty.
    while (begin < end && static_cast<unsigned char>(text.at(begin)) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text.at(end - 1)) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Finds the letters inside longer words as well, so "Errors" counts.
bool containsErrorWord(const QByteArray &text)
{
    // Lower-casing by the code page's rules: only the ASCII letters matter for
    // the word "error".
    return text.toLower().contains("error");
}

QByteArray accountRequestLine()
{
    return "v=5";
}

QByteArray accountResetLine(const QByteArray &login, const QByteArray &password)
{
    return "i=" + login + ";p=" + password + ";v=6";
}

QByteArray databaseCheckLine(const DeviceIdentity &identity, const QByteArray &login, const QByteArray &password)
{
    // The missing plata pair is all that sets this line apart from the firmware check.
    return identityPairs(identity, false, login, password) + ";v=0";
}

QByteArray firmwareCheckLine(const DeviceIdentity &identity, const QByteArray &login, const QByteArray &password)
{
    return identityPairs(identity, true, login, password) + ";v=0";
}

QByteArray databaseDownloadLine(const DeviceIdentity &identity, const QByteArray &login,
                                const QByteArray &password)
{
    return identityPairs(identity, false, login, password) + ";v=1";
}

QByteArray firmwareDownloadLine(const DeviceIdentity &identity, const QByteArray &login,
                                const QByteArray &password)
{
    return identityPairs(identity, false, login, password) + ";v=2";
}

QByteArray feedbackLine(const QByteArray &login, const QByteArray &password, const QByteArray &feedbackBody)
{
    // The body goes last and as it is; its own ";" and "=" are escaped only when formBody encodes
    // the whole line.
    return "i=" + login + ";p=" + password + ";v=4;" + feedbackBody;
}

} // namespace corvane
