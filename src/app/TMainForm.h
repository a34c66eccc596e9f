#pragma once

#include "app/WindowDesktop.h"
#include "common/Frontend.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <memory>

class QCloseEvent;
class QLabel;
class QSocketNotifier;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace corvane {

struct ContentFileKind;
struct ServerUpdateKind;
class AccountStore;
class DeviceLink;
class Exchange;
class PortEnumerator;
class Session;
class SleepInhibitor;
class WindowDialogs;

// The windows created at start-up after the main window; they live until the
// program ends and are shown on demand.
struct SecondaryWindows
{
    QWidget *FormSelectSound = nullptr;
    QWidget *FormInfo = nullptr;
    QWidget *FormSend = nullptr;
    QWidget *FormAbout = nullptr;
    QWidget *FormHistory = nullptr;
};

struct MainFormOptions
{
    // Pause after construction before the watch starts (the window shows
    // meanwhile).
    int startupPauseMs = 500;
    // Dialogs; null means the real ones.
    std::shared_ptr<WindowDialogs> dialogs;
    // The detector's port; empty means the configured one, else a search of
    // the USB devices under sysfsRoot. The system's own root is searched
    // through libudev, searching again only when a tty has come or gone.
    QString port;
    QString sysfsRoot = QStringLiteral("/");
    // Makes the port search in place of the above (a fake tree for tests).
    std::function<std::unique_ptr<PortEnumerator>()> portSearch;
    // The update server's base address; empty means the configured one.
    QString serverBase;
    // The sound catalogue; empty means Sounds.ini beside the program.
    QString soundCatalogue;
    // The sleep lock and notifications around operations.
    WindowDesktopOptions desktop;
    // The lock against sleep and shutdown during a write; null: logind's.
    std::shared_ptr<SleepInhibitor> writeLock;
    // Ends the program once the window has closed for a signal; empty:
    // the application's quit.
    std::function<void()> quit;
    // Where every exchange is traced (--trace, the setting trace/file); empty: nowhere.
    QString tracePath;
};

class TMainForm : public QMainWindow, public Frontend
{
    Q_OBJECT

public:
    using Options = MainFormOptions;

    explicit TMainForm(const Options &options = Options(), QWidget *parent = nullptr);
    ~TMainForm() override;

    void setSecondaryWindows(const SecondaryWindows &windows);

    // Frontend
    void setStatus(const QString &text) override;
    void messageBox(const QString &text, const QString &caption, Icon icon) override;
    void errorReport(const QString &text) override;
    void progressShow() override;
    void progressHide() override;
    void progressSetRange(int minimum, int maximum) override;
    void progressSetPosition(int position) override;
    void progressStep() override;
    void httpWork(qint64 received, qint64 total) override;
    void pumpEvents() override;
    bool askYesNo(const QString &text, const QString &caption) override;

    // What the window shows, for the front end's callers and tests.
    QString statusText() const;
    int progressPosition() const { return m_progressValue; }
    int progressMaximum() const { return m_progressMaximum; }
    QTimer *timer() const { return m_timer; }
    // The progress bar's own text (the time left), empty while none shows.
    QString progressText() const { return m_desktop->barText(); }
    // Whether an operation (or the watch's identification) runs.
    bool isBusy() const;
    Session &session() { return *m_session; }
    DeviceLink &link();
    // The update server exchange (its cookies last for the window's life)
    // and the stored account.
    Exchange &exchange();
    AccountStore &accountStore();

    // The content controls: five buttons and the account reset.
    void setContentControlsEnabled(bool enabled);

    // The report for support, as "Сохранить отчёт…" saves it: the ports as
    // the window knows them (none is asked for it), the detector it holds.
    QString supportReport() const;
    // What could not be kept: the last history entry, the trace.
    QStringList keepingProblems() const;

public slots:
    void bbtnLoadSoundClick();
    void bbtnLoadBaseFromInetClick();
    void bbtnLoadFirmwareFromInetClick();
    void bbtnLoadBaseGPSClick();
    void bbtnLoadFirmwareClick();
    void bbExitClick();
    void bbtnCancelClick();
    // SIGINT, SIGTERM or SIGHUP: the window closes, at once unless the
    // detector is being written, else once the write is over.
    void stopRequested(int signalNumber);
    void mmResetLoginClick();
    void mmInfoDeviceClick();
    void mmSendClick();
    void mmCompanyClick();
    void mmHistoryClick();
    void TimerTimer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // One turn of the running watch: a tick, then the choice between the
    // next tick in a second and rest until something happens.
    void watchTurn();
    void tickAgain();
    void restOrTick();
    void waitOn(QSocketNotifier *&notifier, int handle);
    void flushProgress();
    bool mayLeave();
    void leaveForGood();
    void updateCancelButton();
    void loadFile(const ContentFileKind &kind);
    void loadChosenFile(const ContentFileKind &kind);
    void loadFromServer(const ServerUpdateKind &kind);
    static void showOrRaise(QWidget *window);
    // The check on connect: once per detector the watch identifies, while
    // nothing else runs; its outcome only in the status line (and a
    // notification when the window is not the active one).
    void checkOnConnect();
    // What a click on an operation does: at once, or, while the check on
    // connect runs, once it has been cancelled and has unwound.
    void startOperation(std::function<void()> run);

    std::unique_ptr<Ui::TMainForm> ui;
    std::shared_ptr<WindowDialogs> m_dialogs;
    QString m_soundCatalogue;
    SecondaryWindows m_windows;
    std::unique_ptr<Session> m_session;
    std::function<void()> m_quit;
    QString m_serverBase;
    QString m_configuredPort;
    QLabel *m_statusLabel = nullptr;
    QTimer *m_timer = nullptr;
    // What the resting watch waits on instead of its timer (see watchTurn).
    QSocketNotifier *m_portNotifier = nullptr;
    QSocketNotifier *m_changesNotifier = nullptr;
    WindowDesktop *m_desktop = nullptr;

    // The bar's logical position; the widget is brought up to date at most
    // every few milliseconds, since repainting it per packet would cost more
    // than the packet itself.
    int m_progressValue = 0;
    int m_progressMinimum = 0;
    int m_progressMaximum = 100;
    bool m_progressOverflow = false; // a step went past the maximum
    QElapsedTimer m_sinceFlush;
    unsigned m_stepsSinceCheck = 0;

    bool m_checkDue = false;
    bool m_checking = false;
    std::function<void()> m_afterCheck;
    std::function<void()> m_afterIdentification;
};

} // namespace corvane
