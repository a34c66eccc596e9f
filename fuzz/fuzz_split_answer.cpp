// A text answer of the update server: its bytes decoded from windows-1251 as
// the exchange does, then split into items as the account and update flows
// read them, each item shown as a server version the way the check shows it.

#include "FuzzSupport.h"

#include "common/CodePage.h"
#include "common/VisibleText.h"
#include "update/ServerUpdates.h"
#include "update/UpdateProtocol.h"
#include "update/UpdateRules.h"

using namespace corvane;

namespace {

bool plain(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() <= 32 || c == u'"')
            return false;
    return true;
}

void check(const QString &answer)
{
    const QList<QByteArray> items = SplitAnswer(answer);
    // Without quotes or blanks, the items are the text between the ";".
    if (!answer.isEmpty() && plain(answer)) {
        const QStringList parts = answer.split(u';');
        FUZZ_CHECK(items.size() == parts.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            FUZZ_CHECK(items[i] == toCp1251(parts[i]));
    }
    FUZZ_CHECK(items.size() <= answer.size() + 1);
    for (const QByteArray &item : items) {
        trimControl(item);
        containsErrorWord(item);
        // Shown in the status line, a notification and the terminal: never
        // a control character (a terminal's escape sequence, say).
        for (const bool firmware : {false, true}) {
            const QString shown = displayServerVersion(item, firmware);
            FUZZ_CHECK(shown == withVisibleControls(shown));
        }
        // A version is ordered only when it reads as one; junk is never new.
        const update::VersionOrder database =
            update::compareDatabaseVersion(item, "15122015", QDate(2015, 12, 15));
        FUZZ_CHECK((database == update::VersionOrder::Unreadable)
                   == (containsErrorWord(item)
                       || (item != "15122015" && update::databaseVersionReadings(item).isEmpty())));
        const update::VersionOrder firmware = update::compareFirmwareVersion(item, "01.05");
        FUZZ_CHECK(firmware == update::VersionOrder::Unreadable || update::firmwareNumber(item).has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    check(fromCp1251(bytes));
    // Every other Unicode text too: the splitter takes any QString.
    check(fuzz::utf16Of(data, size));

    const QByteArray trimmed = trimControl(bytes);
    FUZZ_CHECK(bytes.contains(trimmed));
    if (!trimmed.isEmpty())
        FUZZ_CHECK(quint8(trimmed.front()) > 32 && quint8(trimmed.back()) > 32);
    FUZZ_CHECK(containsErrorWord(bytes) == bytes.toLower().contains("error"));
    return 0;
}
