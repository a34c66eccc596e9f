#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One write into a detector, as the history keeps it.
struct HistoryEntry
{
    enum class Outcome {
        Confirmed,    // the detector answered afterwards as the write requires
        NotConfirmed, // everything went out, but the detector did not confirm it
        Failed,       // the write broke off, or another device stood in the detector's place
        Cancelled,    // stopped before its first byte: nothing was written
    };

    QDateTime time; // UTC
    int modelCode = 0;
    QString model;          // the model's name
    QString serialNumber;   // all 12 bytes, 24 hex digits
    QString kind;           // "database", "firmware", "sound"
    QString soundName;      // kind "sound": the catalogue's name and slot (1..64)
    int soundSlot = 0;
    QString source;         // the file's path, or the server's address (without user information)
    QString serverVersion;  // from the server: the version its check named
    qint64 size = 0;
    QString sha256;         // hex
    QString databaseBefore; // as the window shows versions
    QString firmwareBefore;
    bool afterKnown = false; // the detector answered after the write
    QString databaseAfter;
    QString firmwareAfter;
    Outcome outcome = Outcome::Failed;
    QString status;  // the status line when the operation ended
    QString message; // the last message box of the write, if one was shown
    QString program; // "corvane-cli 1.0.0.0"

    QJsonObject toJson() const;
    // Nothing when the object lacks what every entry holds.
    static std::optional<HistoryEntry> fromJson(const QJsonObject &object);

    static QString outcomeName(Outcome outcome); // "confirmed", "not-confirmed", "failed", "cancelled"
};

// The history of writes: one JSON line per write, appended to
// $XDG_STATE_HOME/MirevaCorvane/history.jsonl, a file readable by the user
// alone and never written through a symbolic link.
//
// Each line goes out in one write, then to the disk (fdatasync): a crash
// loses at most the line being written. A line cut short by one is left
// where it is, on a line of its own (the next append starts a new line
// first), and passed over when read; the lines before it stay as they were.
// Once the file passes kLimitBytes, the oldest lines go: the newest that fit
// in kKeptBytes are written whole into a new file that takes the old one's
// name in one step. Two programs (the window, corvane-cli) append in turns
// under a lock on the file.
class HistoryLog
{
public:
    static constexpr qint64 kLimitBytes = 1 << 20;
    static constexpr qint64 kKeptBytes = 3 << 18; // 768 KiB: a trim now and then, not on every write

    explicit HistoryLog(QString path = defaultPath());
    static QString defaultPath();
    const QString &path() const { return m_path; }

    // False with the system's reason in `why`.
    bool append(const HistoryEntry &entry, QString &why) const;

    struct Reading
    {
        QList<HistoryEntry> entries; // oldest first
        int unreadable = 0;          // lines passed over: cut short by a crash, or not ours
        QString error;               // the file is there but cannot be read
    };
    // Reads at most the newest kLimitBytes of the file (what it holds once
    // trimmed): a file grown past that by other means is not read whole.
    Reading read() const;

private:
    bool trim(int fd, qint64 size, QString &why) const;

    QString m_path;
};

} // namespace corvane
