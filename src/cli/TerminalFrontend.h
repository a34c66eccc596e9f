#pragma once

#include "common/Frontend.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace corvane {

class SleepInhibitor;

// Text as the terminal gets it, flushed at once.
void writeTo(FILE *stream, const QString &text);
// Outside text (a catalogue name, a server's reason phrase, the detector's
// fields) on its way to a terminal: no control character of it may steer
// the terminal. keepLayout lets line breaks and tabs through.
QString terminalSafe(QString text, bool keepLayout = true);

// The Frontend of corvane-cli: status lines and message boxes ("caption:
// text") on standard error, where standard output is kept for the results; a
// progress bar as wide as the terminal (plain lines that name their phase
// when standard error is no terminal, or with TERM=dumb or NO_COLOR); the
// Yes/No question answered by --yes or at the prompt.
class TerminalFrontend : public Frontend
{
public:
    explicit TerminalFrontend(bool assumeYes = false);
    ~TerminalFrontend() override;

    void setStatus(const QString &text) override;
    void messageBox(const QString &text, const QString &caption, Icon icon) override;
    void errorReport(const QString &text) override;
    void progressShow() override;
    void progressHide() override;
    void progressSetRange(int minimum, int maximum) override;
    void progressSetPosition(int position) override;
    void progressStep() override;
    void progressUnits(qint64 totalBytes, int bytesPerStep) override;
    void httpWork(qint64 received, qint64 total) override;
    void pumpEvents() override;
    bool askYesNo(const QString &text, const QString &caption) override;

    // A line on standard error that is not a message box (what a signal
    // does now, say), with the progress line out of its way.
    void notice(const QString &text);
    // The command is over: the progress line cleared, the sleep lock given
    // back.
    void finish();

    // Messages shown so far, for the exit code of commands that have no
    // other outcome.
    int errorCount() const { return m_errors; }
    // Statuses and messages that the command's own result line says
    // already: kept for lastReport(), not shown.
    void passOver(const QStringList &texts) { m_passedOver += texts; }
    // The last error message shown, for --json's error object.
    const QString &lastError() const { return m_lastError; }
    // What the progress counts, for the plain progress lines: "database",
    // "firmware", "sounds".
    void setPhase(const QString &what) { m_phase = what; }
    // The columns the progress line may take: the terminal's width on
    // standard error, else COLUMNS, else 80.
    static int terminalColumns();
    // Nothing on the terminal (a command started by the desktop, not by a
    // person): statuses and messages are only kept for lastReport().
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // The last status line or message, whichever came later.
    const QString &lastReport() const { return m_lastReport; }

private:
    void draw(bool force);
    void clearLine();
    // The percentage and the bytes; withRate: the rate and the time left too.
    QString progressText(bool withRate) const;
    // How far the operation has come, 0 to 1: by the bytes sent when the
    // steps stand for bytes, else by the bar's position.
    double fraction() const;
    double bytesDone() const;

    bool m_assumeYes;
    bool m_visible = false;
    bool m_lineDrawn = false;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
    // Steps taken since the bar was shown, also past its maximum: the last
    // packet of a content whose length is no multiple of a step is one.
    qint64 m_steps = 0;
    qint64 m_totalBytes = -1;
    int m_bytesPerStep = 0;
    int m_lastPlainDecile = -1;
    // While a download arrives: the bytes so far and the announced length.
    qint64 m_httpReceived = -1;
    qint64 m_httpTotal = -1;
    int m_errors = 0;
    // No escape sequences and no redrawing: TERM=dumb, NO_COLOR, or no terminal.
    bool m_plain;
    QString m_phase;
    QString m_lastError;
    QStringList m_passedOver;
    QString m_lastBox; // the box shown last, until a status follows it
    bool m_quiet = false;
    QString m_lastReport;
    QElapsedTimer m_started;
    QElapsedTimer m_sinceDraw;
    // Held from the first transfer or download of the command to its end.
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
};

} // namespace corvane
