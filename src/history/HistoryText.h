#pragma once

#include "history/HistoryLog.h"

#include <QString>
#include <QStringList>

namespace corvane {

struct PortState;

// The history as people read it: the terminal's `history`, the report for
// support and the window's "Журнал загрузок" say the same words.

// "2026-05-01 15:00:03" in the local time.
QString historyTimeText(const HistoryEntry &entry);
// "база данных", "прошивка", "звук «Камера» (1)".
QString historyKindText(const HistoryEntry &entry);
// "подтверждена", "не подтверждена", "не удалась", "отменена" (the write).
QString historyOutcomeText(HistoryEntry::Outcome outcome);
// "Corvane 7X Pro 0123456789abcdef01234567".
QString historyDetectorText(const HistoryEntry &entry);
// "база 15.12.2015 → 16.12.2026, прошивка 01.05 → 01.05"; "?" where the
// detector did not answer after the write.
QString historyVersionsText(const HistoryEntry &entry);
// The whole entry: one line of time, detector, what and outcome, then its
// details indented on the lines below.
QStringList historyEntryLines(const HistoryEntry &entry);

// Whether an entry belongs to the detector with this serial number (24 hex
// digits, letter case ignored).
bool historyEntryOf(const HistoryEntry &entry, const QString &serialNumber);

// What became of a port, as `corvane-cli ports` and the report say it.
QString portStateText(const PortState &port);

} // namespace corvane
