#pragma once

#include "app/TFormAbout.h"
#include "app/TMainForm.h"
#include "device/TFormInfo.h"

#include <QDBusConnection>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QApplication;

namespace corvane {

class WindowDialogs;

// One running instance per user: a lock named "Tovark" in the user's runtime
// folder. A lock left by a crashed instance is taken over.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &directory = {});
    // False when another instance holds it, or when it cannot be made at all
    // (lockError() then says why).
    bool tryAcquire();
    QString filePath() const { return m_path; }
    // Why the last tryAcquire() could not make the lock file, in the
    // system's words (a full folder: "No space left on device"); empty when
    // it was taken or another instance holds it.
    const QString &lockError() const { return m_error; }

private:
    QString m_path;
    QLockFile m_lock;
    QString m_error;
};

// The box of a start whose lock cannot be made.
QString lockFailureText(const InstanceLock &lock);

struct StartupOptions
{
    QString lockDirectory; // empty: the user's runtime folder
    std::shared_ptr<WindowDialogs> dialogs;
    int startupPauseMs = 500;
    QString port;       // empty: configured, else searched
    QString serverBase; // empty: configured
    QString soundCatalogue; // empty: Sounds.ini beside the program
    std::function<void()> quit; // empty: the application's quit
    std::optional<QDBusConnection> sessionBus; // none: the one the session names
    // This start's own activation token, from its launcher
    // (startActivationToken): passed on to a window that runs already.
    QString activationToken;
    QString tracePath; // empty: no trace
};

// The program's five windows, created in the program's order; only the main
// window is shown.
class UpdaterWindows
{
public:
    explicit UpdaterWindows(const StartupOptions &options);
    ~UpdaterWindows();

    TMainForm &mainForm() { return *m_mainForm; }
    QWidget &formSelectSound() { return *m_formSelectSound; }
    TFormInfo &formInfo() { return *m_formInfo; }
    QWidget &formSend() { return *m_formSend; }
    TFormAbout &formAbout() { return *m_formAbout; }
    QWidget &formHistory() { return *m_formHistory; }

private:
    std::unique_ptr<TMainForm> m_mainForm;
    std::unique_ptr<QWidget> m_formSelectSound;
    std::unique_ptr<TFormInfo> m_formInfo;
    std::unique_ptr<QWidget> m_formSend;
    std::unique_ptr<TFormAbout> m_formAbout;
    std::unique_ptr<QWidget> m_formHistory;
};

// The application title, the form fonts; call once the QApplication exists.
void setUpApplication(QApplication &app);

// Start-up: the single-instance rule, the windows, the message loop.
// Returns the exit code, 0 in every case.
int runUpdater(QApplication &app, const StartupOptions &options = {});

} // namespace corvane
