#pragma once

#include "CliRunner.h"

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace corvane::test {

// A desktop session as a person has one, from Debian's packages, for what
// only a real desktop shows. Of either kind:
// - X11: an X server (Xvfb) on a free display, a window manager (openbox),
//   dunst as the notification server;
// - Wayland: sway on its headless backend (pixman renderer, no XWayland), a
//   pointer on its seat (tests/support/wayland-session-tool), mako as the
//   notification server. sway refuses to run as root: where the tests run as
//   root, the whole session and every program in it run as an unprivileged
//   user of its own (made once: corvane-desktop).
// Both have a private session bus listening in the session's runtime folder
// whose service folder is the build's own (so that it starts the build's
// window by D-Bus activation) and, when asked, the accessibility bus. The
// person's home, configuration and runtime folders are temporary folders of
// its own. What differs between the kinds (finding the window, the focus, a
// click on the notice) is asked of the session, so one test serves both.
//
// Everything it starts is stopped when it ends, with whatever those started
// in turn (a window the bus started, the accessibility bus's own daemon):
// the test program becomes the reaper of what they leave behind, so that
// nothing outlives the test and leftovers() can tell what a program left.
class DesktopSession
{
public:
    enum class Kind { X11, Wayland };

    struct Parts
    {
        Kind kind = Kind::X11;
        bool sessionBus = true;
        bool notifications = true; // needs the session bus
        bool accessibility = false; // needs the session bus
    };

    explicit DesktopSession(Parts parts);
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Empty once every part runs; otherwise which part could not be started
    // and why.
    const QString &failure() const { return m_failure; }

    Kind kind() const { return m_kind; }
    QString display() const { return m_display; }
    QString busAddress() const { return m_busAddress; }
    QString home() const { return m_home.path(); }
    QString runtimeDir() const;

    // What a program started in the session has: display, session bus,
    // home and XDG folders, Qt on X11; none of the caller's port or server.
    QProcessEnvironment environment() const;
    // corvane-cli (or another program of the build) run in the session.
    CliRunner runner(const char *program = "corvane-cli") const;
    // A program of the build started in the session and left running; the
    // session ends it at the latest. A null value in extraEnvironment takes
    // the variable away.
    QProcess &start(const char *program, const QStringList &args = {},
                    const QMap<QString, QString> &extraEnvironment = {});

    // A setting in the session's Updater.ini ("updates/checkOnConnect").
    void setSetting(const QString &key, const QString &value);
    // Variables for what the session bus starts from now on.
    bool setActivationEnvironment(const QMap<QString, QString> &variables);
    // A connection of the test's own to the session bus.
    QDBusConnection bus();

    // A desktop tool (xdotool, dunstctl, xprop, swaymsg, makoctl) run in the
    // session as its user: its standard output trimmed, or nothing when it
    // failed.
    std::optional<QString> tool(const QString &program, const QStringList &args, int timeoutMs = 20000) const;
    // The visible window whose title holds `title`, of process `pid` when
    // one is given (an X window id, or sway's id of it); empty when there
    // is none.
    QString window(const QString &title, qint64 pid = 0) const;
    // The window that has the keyboard focus.
    QString activeWindow() const;
    qint64 pidOfWindow(const QString &window) const;
    // Takes the focus from `window` as a person does who turns to something
    // else: minimised (X11), another workspace (sway, which has no
    // minimising); the window is not visible afterwards.
    bool turnAwayFrom(const QString &window);

    // The notices the notification server shows now; a click on the
    // latest, as a person makes it (dunst's own binding; a pointer click on
    // mako's, which gives the program an activation token); all closed
    // unread.
    int displayedNotices() const;
    bool clickNotice();
    bool closeNotices();
    // An activation token as a launcher gets one from the compositor for a
    // program it starts (Wayland only; empty where there is none).
    QString launcherActivationToken() const;

    // gnome-keyring's secret store on the session bus, its keyrings in the
    // home's data folder: the login keyring unlocked with `password` (made
    // with it, the default collection, where there is none yet), or, with
    // none, as it starts after an auto-login: the keyrings there locked, no
    // default collection where there are none. stopSecretStore() ends it.
    bool startSecretStore(const std::optional<QByteArray> &password);
    void stopSecretStore();

    // A file or device (a detector's pseudo-terminal) made usable by the
    // session's user; returns the path.
    QString grant(const QString &path) const;
    // A screenshot of the whole screen (grim or ImageMagick's import).
    bool screenshot(const QString &path) const;
    // Whether `window` shows drawn on the screen: its place on a screenshot
    // holds a picture (many colours), not an empty or unpainted surface.
    bool drawnOnScreen(const QString &window) const;

    // Processes running below the test program that the session did not
    // start, among them what programs left behind them (a daemon it forked
    // is the test program's child now), by their names.
    QStringList leftovers() const;

private:
    // The part's standard error (and its output, unless the session reads
    // that) goes to a log in the home's "logs" folder.
    bool startPart(const QString &name, const QString &program, const QStringList &args,
                   const QProcessEnvironment &environment, bool readsOutput = false);
    bool startX();
    bool startWindowManager();
    bool startSway();
    bool startPointer();
    // The command that runs `program` as the session's user.
    QStringList asUser(const QString &program, const QStringList &args) const;
    void giveHomeToUser() const;
    bool startBus();
    bool startNotifications();
    bool startAccessibility();
    bool nameOwned(const QString &name);
    void stopEverything();

    QTemporaryDir m_home;
    Kind m_kind = Kind::X11;
    // The session's user where it is not the test program's (Wayland, as root).
    std::optional<std::pair<uint, uint>> m_user;
    QString m_swaySocket;
    std::shared_ptr<QProcess> m_secretStore;
    QString m_failure;
    QString m_display;
    QString m_busAddress;
    QString m_busConnection;
    QList<std::shared_ptr<QProcess>> m_parts;    // the session's own, in start order
    QList<std::shared_ptr<QProcess>> m_programs; // started in it by the test
};

// Parent process id, from /proc; 0 when the process is gone.
qint64 parentOf(qint64 pid);

} // namespace corvane::test
