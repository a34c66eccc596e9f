#include "app/Startup.h"

#include "resources/AppResources.h"
#include "app/WindowDesktop.h"
#include "app/WindowDialogs.h"
#include "common/AppTexts.h"
#include "common/StopSignals.h"
#include "content/TFormSelectSound.h"
#include "desktop/ApplicationService.h"
#include "history/TFormHistory.h"
#include "update/TFormSend.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QScreen>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// A folder only this user can write to: a real folder (not a link), ours,
// closed to everyone else.
bool privateFolder(const QString &path)
{
    struct stat st{};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Where the one-instance lock lives. It must be the same folder for every
// start of this user's, whatever the environment of that start says: the
// runtime folder the session names, else the login manager's one for this
// user (what a start with XDG_RUNTIME_DIR unset, from sudo or ssh, would
// otherwise miss), else a private folder of ours in /tmp.
QString lockFolder()
{
    const QString named = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (privateFolder(named))
        return named;
    const QString session = u"/run/user/%1"_s.arg(::getuid());
    if (privateFolder(session))
        return session;
    const QString own = QDir::tempPath() + u"/corvane-updater-%1"_s.arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (privateFolder(own))
        return own;
    // Someone else holds that name: a lock there would be theirs to take.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

// Why no file can be made beside `path`, in the system's words: the lock
// file's own failure is not told by QLockFile.
QString whyNoFileCanBeMade(const QString &path)
{
    QByteArray name = QFile::encodeName(path) + ".probe-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // As much as a lock file holds: a full folder may still take an empty file.
    const QByteArray content(64, '0');
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    const int writeErrno = errno;
    ::close(fd);
    ::unlink(name.constData());
    if (!written)
        return QString::fromLocal8Bit(std::strerror(writeErrno));
    return WindowTexts::tr("причина неизвестна");
}

// The forms are laid out for Tahoma; where the system lacks it, use the
// metric-compatible copy that Wine's font package ships, if present.
void loadFormFonts()
{
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        return;
    for (const QString &file : {u"/usr/share/wine/fonts/tahoma.ttf"_s, u"/usr/share/wine/fonts/tahomabd.ttf"_s}) {
        if (QFileInfo::exists(file))
            QFontDatabase::addApplicationFont(file);
    }
}

} // namespace

InstanceLock::InstanceLock(const QString &directory)
    : m_path(QDir(directory.isEmpty() ? lockFolder() : directory).filePath(u"Tovark.lock"_s))
    , m_lock(m_path)
{
    // Never stale by age: a long-running instance keeps its lock. A lock whose
    // owner process is gone is stale at once.
    m_lock.setStaleLockTime(0);
}

bool InstanceLock::tryAcquire()
{
    m_error.clear();
    if (m_lock.isLocked())
        return true;
    if (m_lock.tryLock(0))
        return true;
    // tryLock already removes a lock whose owner is gone; a lock file that
    // cannot be read at all is treated the same way.
    if (m_lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (m_lock.getLockInfo(&pid, &host, &app) || !m_lock.removeStaleLockFile())
            return false; // another instance runs
        if (m_lock.tryLock(0))
            return true;
        if (m_lock.error() == QLockFile::LockFailedError)
            return false;
    }
    // Nobody holds it: the file cannot be made here (a full or read-only
    // folder). That is not another instance, and is named as what it is.
    m_error = whyNoFileCanBeMade(m_path);
    return false;
}

QString lockFailureText(const InstanceLock &lock)
{
    return WindowTexts::tr("Не удалось создать файл блокировки %1 (%2).\nЗапуск невозможен.")
        .arg(lock.filePath(), lock.lockError());
}

UpdaterWindows::UpdaterWindows(const StartupOptions &options)
{
    TMainForm::Options mainOptions;
    mainOptions.startupPauseMs = options.startupPauseMs;
    mainOptions.dialogs = options.dialogs;
    mainOptions.port = options.port;
    mainOptions.serverBase = options.serverBase;
    mainOptions.soundCatalogue = options.soundCatalogue;
    mainOptions.quit = options.quit;
    mainOptions.tracePath = options.tracePath;
    m_mainForm = std::make_unique<TMainForm>(mainOptions);
    m_formSelectSound = std::make_unique<TFormSelectSound>();
    m_formInfo = std::make_unique<TFormInfo>();
    m_formInfo->setAttribute(Qt::WA_QuitOnClose, false);
    m_formSend = std::make_unique<TFormSend>();
    m_formAbout = std::make_unique<TFormAbout>();
    m_formHistory = std::make_unique<TFormHistory>();
    m_mainForm->setSecondaryWindows(
        {m_formSelectSound.get(), m_formInfo.get(), m_formSend.get(), m_formAbout.get(), m_formHistory.get()});
}

UpdaterWindows::~UpdaterWindows() = default;

void setUpApplication(QApplication &app)
{
    loadFormFonts();
    // The forms' font, also for what they do not set it on: menus, message boxes.
    QFont font(u"Tahoma"_s);
    font.setPixelSize(11);
    app.setFont(font);
    QApplication::setWindowIcon(QIcon(programIcon()));
    QGuiApplication::setDesktopFileName(applicationId());
}

int runUpdater(QApplication &app, const StartupOptions &options)
{
    // On a session bus the window is one per session through its name there:
    // a second start shows the first and ends. The lock below still keeps
    // one per user where a start has no bus.
    ApplicationService busName(options.sessionBus ? *options.sessionBus : namedSessionBus());
    if (busName.claim(options.activationToken) == ApplicationService::Claim::RaisedOther)
        return 0;
    InstanceLock lock(options.lockDirectory);
    if (!lock.tryAcquire()) {
        const auto dialogs = options.dialogs ? options.dialogs : std::make_shared<WindowDialogs>();
        if (!lock.lockError().isEmpty()) {
            dialogs->messageBox(lockFailureText(lock), WindowTexts::tr("Ошибка"), Frontend::Icon::Error);
            return 0;
        }
        dialogs->messageBox(
            WindowTexts::tr("Приложение для управления радаром Corvane уже запущено!\nПовторный запуск невозможен."),
            WindowTexts::tr("Внимание!"), Frontend::Icon::Warning);
        return 0;
    }

    setUpApplication(app);
    UpdaterWindows windows(options);
    TMainForm &mainForm = windows.mainForm();
    mainForm.show();
    // Centred on the screen at start.
    if (const QScreen *screen = mainForm.screen())
        mainForm.move(screen->availableGeometry().center() - mainForm.rect().center());
    // SIGINT, SIGTERM and SIGHUP close the window as "Выход" would, but a
    // write into the detector is finished first.
    const StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &mainForm, &TMainForm::stopRequested);
    QObject::connect(&busName, &ApplicationService::activated, &mainForm,
                     [&mainForm](const QString &activationToken) { bringForward(mainForm, activationToken); });
    app.exec();
    return 0;
}

} // namespace corvane
