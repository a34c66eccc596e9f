#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QProgressBar;
class QWidget;

namespace corvane {

class DesktopNotifier;
class SleepInhibitor;

// Shows the window in front, restored if it was minimised, and asks the
// window manager to make it the active one: for the desktop asking for the
// window (a click on a notification, a second start), with the activation
// token that came with the asking, where one did.
void bringForward(QWidget &window, const QString &activationToken = {});

struct WindowDesktopOptions
{
    // Null means the real ones (logind on the system bus, the notification
    // service on the session bus), made when first needed.
    std::shared_ptr<SleepInhibitor> sleepInhibitor;
    std::shared_ptr<DesktopNotifier> notifier;
    // An operation that ran at least this long and ended while the window
    // was not the active one is told of in a desktop notification.
    qint64 longOperationMs = 10000;
};

// What the main window does for the desktop around a running operation:
// the sleep lock while the progress bar shows, the time left in the bar's
// own text once the operation has run a few seconds, and a notification
// when a long one ends unseen. The status line keeps the program's texts.
class WindowDesktop : public QObject
{
    Q_OBJECT

public:
    using Options = WindowDesktopOptions;

    WindowDesktop(QWidget *window, QProgressBar *bar, std::function<QString()> statusText, Options options);
    ~WindowDesktop() override;

    void progressShown();
    void progressHidden(bool operationRunning);
    // The share done of what the bar stands for, 0..1.
    void progressMoved(double fractionDone);
    // Bytes of a download; total is 0 or less when the size is not known.
    void bytesMoved(qint64 received, qint64 total);
    void operationRunningChanged(bool running);
    // What the check on connect found on the server: told in a notification
    // when the window is not the active one; a click on it raises the window.
    void updateFound(const QString &text);

    // The bar's text now, for tests: empty while none is shown.
    QString barText() const;

private:
    void showTimeLeft(double fractionDone);
    SleepInhibitor &inhibitor();

    QWidget *m_window;
    QProgressBar *m_bar;
    std::function<QString()> m_statusText;
    Options m_options;
    QElapsedTimer m_progressClock;
    QElapsedTimer m_operationClock;
    bool m_progressShown = false;
    bool m_operationShowedProgress = false;
    bool m_bytesKnown = false;
};

} // namespace corvane
