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
// only a real desktop shows: an X server (Xvfb) on a free display, a window
// manager (openbox), a private session bus listening in the session's
// runtime folder whose service folder is the build's own (so that it starts
// the build's window by D-Bus activation), a notification server (dunst) and,
// when asked, the accessibility bus. The person's home, configuration and
// runtime folders are temporary folders of its own.
//
// Everything it starts is stopped when it ends, with whatever those started
// in turn (a window the bus started, the accessibility bus's own daemon):
// the test program becomes the reaper of what they leave behind, so that
// nothing outlives the test and leftovers() can tell what a program left.
class DesktopSession
{
public:
    struct Parts
    {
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

    // A desktop tool (xdotool, dunstctl, xprop) run in the session: its
    // standard output trimmed, or nothing when it failed.
    std::optional<QString> tool(const QString &program, const QStringList &args, int timeoutMs = 20000) const;
    // The visible X window whose title holds `title`, of process `pid`
    // when one is given; empty when there is none.
    QString window(const QString &title, qint64 pid = 0) const;
    QString activeWindow() const;
    qint64 pidOfWindow(const QString &window) const;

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
    bool startBus();
    bool startNotifications();
    bool startAccessibility();
    bool nameOwned(const QString &name);
    void stopEverything();

    QTemporaryDir m_home;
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
