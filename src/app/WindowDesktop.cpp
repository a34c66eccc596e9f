#include "app/WindowDesktop.h"

#include "common/AppTexts.h"
#include "common/TimeLeft.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/SleepInhibitor.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace corvane {

WindowDesktop::WindowDesktop(QWidget *window, QProgressBar *bar, std::function<QString()> statusText,
                             Options options)
    : QObject(window)
    , m_window(window)
    , m_bar(bar)
    , m_statusText(std::move(statusText))
    , m_options(std::move(options))
{
}

WindowDesktop::~WindowDesktop()
{
    if (m_options.sleepInhibitor)
        m_options.sleepInhibitor->release();
}

SleepInhibitor &WindowDesktop::inhibitor()
{
    if (!m_options.sleepInhibitor)
        m_options.sleepInhibitor = std::make_shared<SleepInhibitor>();
    return *m_options.sleepInhibitor;
}

void WindowDesktop::progressShown()
{
    if (!m_progressShown) {
        m_progressClock.start();
        m_bytesKnown = false;
    }
    m_progressShown = true;
    m_operationShowedProgress = true;
    inhibitor().hold(WindowTexts::tr("Запись в радар Corvane"));
}

void WindowDesktop::progressHidden(bool operationRunning)
{
    m_progressShown = false;
    m_bytesKnown = false;
    m_bar->setTextVisible(false);
    m_bar->setFormat(u"%p%"_s);
    // Within an operation the lock stays until it ends: the closing packet
    // and the next sound still come. Outside one, nothing else will end it.
    if (!operationRunning && m_options.sleepInhibitor)
        m_options.sleepInhibitor->release();
}

void WindowDesktop::progressMoved(double fractionDone)
{
    // A download's bar counts answer pieces, not a share: its bytes say more.
    if (m_progressShown && !m_bytesKnown)
        showTimeLeft(fractionDone);
}

void WindowDesktop::bytesMoved(qint64 received, qint64 total)
{
    if (!m_progressShown)
        return;
    // From here on the bar's steps are not a share of anything.
    m_bytesKnown = true;
    if (total <= 0)
        return; // a size not announced: no estimate
    showTimeLeft(double(qBound<qint64>(0, received, total)) / double(total));
}

void WindowDesktop::showTimeLeft(double fractionDone)
{
    const auto left = TimeLeft::secondsLeft(m_progressClock.elapsed(), fractionDone);
    if (!left) {
        if (m_bar->isTextVisible())
            m_bar->setTextVisible(false);
        return;
    }
    const QString text = WindowTexts::tr("осталось %1").arg(TimeLeft::format(*left));
    if (m_bar->format() != text)
        m_bar->setFormat(text);
    if (!m_bar->isTextVisible())
        m_bar->setTextVisible(true);
}

QString WindowDesktop::barText() const
{
    return m_bar->isTextVisible() ? m_bar->text() : QString();
}

void WindowDesktop::operationRunningChanged(bool running)
{
    if (running) {
        m_operationClock.start();
        m_operationShowedProgress = false;
        return;
    }
    // Also after a failure: the lock must never outlive the operation.
    if (m_options.sleepInhibitor)
        m_options.sleepInhibitor->release();
    // Only operations that moved content (the bar showed) are worth a notice;
    // the watch's identification holds the link too.
    if (!m_operationShowedProgress || !m_operationClock.isValid()
        || m_operationClock.elapsed() < m_options.longOperationMs || m_window->isActiveWindow())
        return;
    m_operationShowedProgress = false;
    if (!m_options.notifier)
        m_options.notifier = std::make_shared<DesktopNotifier>();
    m_options.notifier->notify(applicationTitle(), m_statusText());
}

void WindowDesktop::updateFound(const QString &text)
{
    if (m_window->isActiveWindow())
        return;
    if (!m_options.notifier)
        m_options.notifier = std::make_shared<DesktopNotifier>();
    QPointer<QWidget> window = m_window;
    m_options.notifier->notify(
        applicationTitle(), text, WindowTexts::tr("Открыть"), [window](const QString &activationToken) {
            if (window)
                bringForward(*window, activationToken);
        });
}

void bringForward(QWidget &window, const QString &activationToken)
{
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    // A Wayland compositor lets a window take the focus only with a token
    // from what the person touched (the notice, a launcher). Qt's Wayland
    // plugin takes it from the environment as it asks for the activation,
    // and uses it once; it is never left there for anything else. (Qt's X11
    // plugin has no way in for a startup ID once the window is shown; X11
    // window managers go by the request itself.)
    const bool wayland = QGuiApplication::platformName().startsWith(u"wayland"_s);
    if (wayland && !activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window.activateWindow();
    if (wayland)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace corvane
