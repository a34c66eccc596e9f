/*
 * Turns history entries and port states into the words shown to people. The small functions each
 * word one part of an entry, and historyEntryLines joins them with the remaining details into the
 * indented block that the support report prints and the history window uses as a tooltip. Nothing
 * here keeps state or reads a file, so the text depends on the arguments, the active translation
 * and, for times, the local time zone.
 */
#include "history/HistoryText.h"

#include "common/AppTexts.h"
#include "device/DeviceLink.h"

using namespace Qt::StringLiterals;

namespace corvane {

QString historyTimeText(const HistoryEntry &entry)
{
    return entry.time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString historyKindText(const HistoryEntry &entry)
{
    if (entry.kind == u"database"_s)
        return HistoryTexts::tr("база данных");
    if (entry.kind == u"firmware"_s)
        return HistoryTexts::tr("прошивка");
    if (entry.kind == u"sound"_s)
        return HistoryTexts::tr("звук «%1» (%2)").arg(entry.soundName).arg(entry.soundSlot);
    // A kind not listed above is shown as it was stored, so its entry still names something.
    return entry.kind;
}

QString historyOutcomeText(HistoryEntry::Outcome outcome)
{
    switch (outcome) {
    case HistoryEntry::Outcome::Confirmed:
        return HistoryTexts::tr("подтверждена");
    case HistoryEntry::Outcome::NotConfirmed:
        return HistoryTexts::tr("не подтверждена");
    case HistoryEntry::Outcome::Failed:
        return HistoryTexts::tr("не удалась");
    case HistoryEntry::Outcome::Cancelled:
        return HistoryTexts::tr("отменена");
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new outcome is left out.
    return {};
}

QString historyDetectorText(const HistoryEntry &entry)
{
    // Trimming drops the joining space when one part is empty: no model and serial number "0123"
    // give "0123".
    return (entry.model + u' ' + entry.serialNumber).trimmed();
}

QString historyVersionsText(const HistoryEntry &entry)
{
    // While afterKnown is false, whatever stands in the two "after" fields is ignored and "?" is
    // shown.
    const auto after = [&entry](const QString &version) { return entry.afterKnown ? version : u"?"_s; };
    return HistoryTexts::tr("база %1 → %2, прошивка %3 → %4")
        .arg(entry.databaseBefore, after(entry.databaseAfter), entry.firmwareBefore, after(entry.firmwareAfter));
}

QStringList historyEntryLines(const HistoryEntry &entry)
{
    QStringList lines;
    // One arg call fills all four places in a single pass, so a "%1" inside a model or sound name
    // stays plain text.
    lines << u"%1  %2  %3: %4"_s.arg(historyTimeText(entry), historyDetectorText(entry), historyKindText(entry),
                                    historyOutcomeText(entry.outcome));
    QString what = u"    "_s + HistoryTexts::tr("из %1").arg(entry.source);
    if (!entry.serverVersion.isEmpty())
        what += u' ' + HistoryTexts::tr("(версия %1)").arg(entry.serverVersion);
    lines << what;
    lines << u"    "_s + HistoryTexts::tr("%1 байт, SHA-256 %2").arg(entry.size).arg(entry.sha256);
    lines << u"    "_s + HistoryTexts::tr("версии: %1").arg(historyVersionsText(entry));
    // Line breaks become spaces to keep the message on one indented line; the copy is needed
    // because replace changes its string in place and the entry is const.
    if (!entry.message.isEmpty())
        lines << u"    "_s + HistoryTexts::tr("сообщение: %1").arg(QString(entry.message).replace(u'\n', u' '));
    if (!entry.status.isEmpty())
        lines << u"    "_s + HistoryTexts::tr("состояние: %1").arg(entry.status);
    return lines;
}

bool historyEntryOf(const HistoryEntry &entry, const QString &serialNumber)
{
    return entry.serialNumber.compare(serialNumber, Qt::CaseInsensitive) == 0;
}

QString portStateText(const PortState &port)
{
    switch (port.state) {
    case PortState::State::Detector:
        return HistoryTexts::tr("detector: %1, serial number %2").arg(port.display.model, port.display.serialNumber);
    case PortState::State::NoAnswer:
        // Zero or more means another question is due, and the wait is shown; a negative value
        // gives the plain wording.
        if (port.askAgainInMs >= 0)
            return HistoryTexts::tr("did not answer; asked again in %1 s (it may be starting up)")
                .arg(port.askAgainSeconds());
        return HistoryTexts::tr("did not answer");
    case PortState::State::NotDetector:
        return HistoryTexts::tr("another device (its answer is not a detector's)");
    case PortState::State::DetectorFirst:
        return HistoryTexts::tr("not asked: the detector was found before it");
    case PortState::State::InUse:
        return HistoryTexts::tr("not asked: held by another program");
    case PortState::State::CannotOpen:
        return HistoryTexts::tr("not asked: cannot be opened (%1)").arg(port.openError);
    case PortState::State::Stopped:
        return HistoryTexts::tr("not asked: stopped");
    // Shares the return below the switch, which also serves a value outside the enumerators.
    case PortState::State::OtherDevice:
        break;
    }
    return HistoryTexts::tr("another device");
}

} // namespace corvane
