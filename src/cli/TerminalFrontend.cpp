#include "cli/TerminalFrontend.h"

#include "cli/CliText.h"

#include "common/AppTexts.h"
#include "common/StopSignals.h"
#include "common/VisibleText.h"
#include "desktop/SleepInhibitor.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

void writeTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString terminalSafe(QString text, bool keepLayout)
{
    return withVisibleControls(std::move(text), keepLayout);
}

namespace {

constexpr int kRedrawMs = 100;

// Two texts that say the same words, whatever their line breaks and their
// closing full stop.
bool sameWords(const QString &a, const QString &b)
{
    const auto words = [](QString text) {
        text = text.simplified();
        while (text.endsWith(u'.') || text.endsWith(u'!'))
            text.chop(1);
        return text;
    };
    return words(a) == words(b);
}

QString humanBytes(double bytes)
{
    if (bytes >= 1024.0 * 1024.0)
        return Cli::tr("%1 MiB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
    if (bytes >= 1024.0)
        return Cli::tr("%1 KiB").arg(bytes / 1024.0, 0, 'f', 1);
    return Cli::tr("%1 B").arg(qint64(bytes));
}

} // namespace

TerminalFrontend::TerminalFrontend(bool assumeYes)
    : m_assumeYes(assumeYes)
    , m_plain(::isatty(STDERR_FILENO) != 1 || qEnvironmentVariable("TERM") == u"dumb"_s
              || qEnvironmentVariableIsSet("NO_COLOR"))
{
}

int TerminalFrontend::terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

TerminalFrontend::~TerminalFrontend()
{
    finish();
}

void TerminalFrontend::finish()
{
    clearLine();
    // The command has ended, whatever its outcome: the machine may sleep.
    if (m_sleepInhibitor)
        m_sleepInhibitor->release();
}

void TerminalFrontend::notice(const QString &text)
{
    clearLine();
    writeTo(stderr, text + u'\n');
}

void TerminalFrontend::setStatus(const QString &text)
{
    m_lastReport = text;
    if (m_quiet || m_passedOver.contains(text))
        return;
    // The window shows a box and then the same words in its status bar; on
    // one stream they would be said twice.
    const bool sameAsTheBox = !m_lastBox.isEmpty() && sameWords(text, m_lastBox);
    m_lastBox.clear();
    if (sameAsTheBox)
        return;
    clearLine();
    writeTo(stderr, terminalSafe(text) + u'\n');
    if (m_visible)
        draw(true);
}

void TerminalFrontend::messageBox(const QString &text, const QString &caption, Icon icon)
{
    if (icon == Icon::Error) {
        ++m_errors;
        m_lastError = text;
    }
    m_lastReport = text;
    if (m_quiet || m_passedOver.contains(text))
        return;
    m_lastBox = text;
    clearLine();
    writeTo(stderr, terminalSafe(caption + u": "_s + text) + u'\n');
    if (m_visible)
        draw(true);
}

void TerminalFrontend::errorReport(const QString &text)
{
    messageBox(text, applicationTitle(), Icon::Error);
}

void TerminalFrontend::progressShow()
{
    // No sleep while an image goes into the detector or comes for it.
    if (!m_sleepInhibitor)
        m_sleepInhibitor = std::make_unique<SleepInhibitor>();
    m_sleepInhibitor->hold(Cli::tr("Запись в радар Corvane"));
    if (!m_visible) {
        m_started.start();
        m_lastPlainDecile = -1;
        m_steps = 0;
        // What arrived while the bar was hidden (a text answer) is not counted.
        m_httpReceived = -1;
        m_httpTotal = -1;
    }
    m_visible = true;
    draw(true);
}

void TerminalFrontend::progressHide()
{
    if (m_visible)
        draw(true);
    m_visible = false;
    m_totalBytes = -1;
    m_position = m_minimum;
    m_bytesPerStep = 0;
    m_httpReceived = -1;
    m_httpTotal = -1;
    if (!m_plain && m_lineDrawn) {
        writeTo(stderr, u"\n"_s);
        m_lineDrawn = false;
    }
}

void TerminalFrontend::progressSetRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    m_position = qBound(m_minimum, m_position, m_maximum);
}

void TerminalFrontend::progressSetPosition(int position)
{
    m_position = qBound(m_minimum, position, m_maximum);
    m_steps = m_position - m_minimum;
    draw(false);
}

void TerminalFrontend::progressStep()
{
    ++m_steps;
    if (m_position < m_maximum)
        ++m_position;
}

void TerminalFrontend::progressUnits(qint64 totalBytes, int bytesPerStep)
{
    m_totalBytes = totalBytes;
    m_bytesPerStep = bytesPerStep;
}

void TerminalFrontend::httpWork(qint64 received, qint64 total)
{
    m_httpReceived = received;
    m_httpTotal = total;
    draw(false);
}

void TerminalFrontend::pumpEvents()
{
    draw(false);
    QCoreApplication::processEvents();
}

bool TerminalFrontend::askYesNo(const QString &text, const QString &caption)
{
    clearLine();
    if (m_assumeYes) {
        writeTo(stderr, caption + u": "_s + text + Cli::tr(" [y/N] y (--yes)") + u'\n');
        return true;
    }
    writeTo(stderr, caption + u": "_s + text + Cli::tr(" [y/N] "));
    if (::isatty(STDIN_FILENO) != 1) {
        writeTo(stderr, Cli::tr("n (no terminal to ask; use --yes)") + u'\n');
        return false;
    }
    // The answer is waited for with an eye on the signals: Ctrl-C at the
    // question is a "no" and ends the program. The loop sleeps until the
    // terminal has a line or a signal's pipe wakes it.
    bool typed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&typed, &input] {
        typed = true;
        input.setEnabled(false);
    });
    while (!typed && !StopSignals::received()) {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            pollfd wait{STDIN_FILENO, POLLIN, 0};
            typed = ::poll(&wait, 1, -1) > 0;
        }
    }
    if (!typed) {
        writeTo(stderr, u"\n"_s);
        return false;
    }
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == u"y"_s || answer == u"yes"_s || answer == u"д"_s || answer == u"да"_s;
}

double TerminalFrontend::bytesDone() const
{
    return qMin(double(m_totalBytes), double(m_steps) * m_bytesPerStep);
}

double TerminalFrontend::fraction() const
{
    // A download with a known length counts its bytes; the bar's own steps
    // (one per work event) say little about how much has arrived.
    if (m_httpReceived >= 0 && m_httpTotal > 0)
        return qMin(1.0, double(m_httpReceived) / double(m_httpTotal));
    if (m_totalBytes > 0 && m_bytesPerStep > 0)
        return bytesDone() / double(m_totalBytes);
    const int span = m_maximum - m_minimum;
    return span > 0 ? double(m_position - m_minimum) / span : 1.0;
}

QString TerminalFrontend::progressText(bool withRate) const
{
    QString text = u"%1%"_s.arg(int(fraction() * 100.0), 3);
    if (m_httpReceived >= 0) {
        const double seconds = m_started.isValid() ? m_started.elapsed() / 1000.0 : 0.0;
        text += u"  %1"_s.arg(humanBytes(double(m_httpReceived)));
        if (m_httpTotal > 0)
            text += u" / %1"_s.arg(humanBytes(double(m_httpTotal)));
        if (withRate && seconds > 0.2 && m_httpReceived > 0)
            text += Cli::tr("  %1/s").arg(humanBytes(m_httpReceived / seconds));
        return text;
    }
    if (m_totalBytes >= 0 && m_bytesPerStep > 0) {
        const double done = bytesDone();
        const double seconds = m_started.isValid() ? m_started.elapsed() / 1000.0 : 0.0;
        text += u"  %1 / %2"_s.arg(humanBytes(done), humanBytes(double(m_totalBytes)));
        if (withRate && seconds > 0.2 && done > 0) {
            const double rate = done / seconds;
            text += Cli::tr("  %1/s").arg(humanBytes(rate));
            const double left = (double(m_totalBytes) - done) / rate;
            text += Cli::tr("  %1 s left").arg(qMax(0.0, left), 0, 'f', 0);
        }
    }
    return text;
}

void TerminalFrontend::draw(bool force)
{
    // Nothing to count yet (reading a file shows the bar without steps).
    if (!m_visible || (m_totalBytes < 0 && m_httpReceived < 0 && m_steps == 0))
        return;
    if (!m_plain) {
        if (!force && m_sinceDraw.isValid() && !m_sinceDraw.hasExpired(kRedrawMs))
            return;
        m_sinceDraw.start();
        // The line fits the terminal, one column spare so that it never
        // wraps: the bar gives way to the numbers.
        // The rate and the time left give way first, then the bar.
        const int columns = terminalColumns();
        const QString full = progressText(true);
        const QString brief = progressText(false);
        QString line = brief.left(qMax(1, columns - 1));
        for (const QString &text : {full, brief}) {
            const int room = columns - 1 - int(text.size()) - 3;
            if (room >= 10) {
                const int width = qMin(40, room);
                const int filled = int(fraction() * width);
                line = u"["_s + QString(filled, u'#') + QString(width - filled, u'.') + u"] "_s + text;
                break;
            }
        }
        writeTo(stderr, u"\r"_s + line + u"\x1b[K"_s);
        m_lineDrawn = true;
        return;
    }
    // Plain: a line at every tenth, naming what is downloaded or written.
    const int decile = int(fraction() * 10);
    Q_UNUSED(force)
    if (decile == m_lastPlainDecile)
        return;
    m_lastPlainDecile = decile;
    const QString what = m_phase.isEmpty() ? Cli::tr("data") : m_phase;
    const QString phase = m_httpReceived >= 0 ? Cli::tr("downloading %1").arg(what) : Cli::tr("writing %1").arg(what);
    writeTo(stderr, Cli::tr("progress %1: %2").arg(phase, progressText(true)) + u'\n');
}

void TerminalFrontend::clearLine()
{
    if (!m_plain && m_lineDrawn) {
        writeTo(stderr, u"\r\x1b[K"_s);
        m_lineDrawn = false;
    }
}

} // namespace corvane
