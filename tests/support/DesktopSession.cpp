/*
 * Sets up a desktop of its own for tests, in a temporary home: Xvfb with openbox, or sway with a
 * pointer, and on request a session bus, a notification server and the accessibility bus. The
 * constructor starts the parts in the order they depend on each other and stops at the first
 * failure, leaving the reason in m_failure. What each step learns, such as the display or bus
 * address, is kept in members, and environment() hands it to whatever starts next. Queries and
 * clicks go through tool(), which runs command-line helpers. At the end stopEverything() takes
 * down parts, programs and their descendants, found through /proc.
 */
#include "DesktopSession.h"

#include "TestUtil.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRect>
#include <QSet>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane::test {

namespace {

// The limit, in milliseconds, for a part to start or for an awaited state to come about.
constexpr int kStartMs = 20000;

// Desktop programs that a fault could leave running on their own (a bus
// started by autolaunch, a window started by a child that forked it off):
// taken down with the session even when nothing of it is their parent any
// more.
const QSet<QString> kDesktopPrograms{
    u"dbus-daemon"_s, u"dbus-launch"_s, u"at-spi-bus-laun"_s, u"at-spi2-registr"_s, u"dunst"_s,
    u"openbox"_s,     u"Xvfb"_s,        u"corvane-updater"_s, u"sway"_s,           u"mako"_s,
};

// The unprivileged user a Wayland session runs as when the tests run as
// root (sway will not): made once, without a home or a login shell.
constexpr char kSessionUser[] = "corvane-desktop";

// Every turn looks the user up before trying to add it, so a useradd that lost the race to another
// program is made good by the next lookup. After ten turns the last message of useradd goes into
// `failure`.
std::optional<std::pair<uint, uint>> sessionUser(QString &failure)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The record lies in storage that the next lookup overwrites, so the two numbers are
        // copied out at once.
        if (const passwd *user = ::getpwnam(kSessionUser))
            return std::pair<uint, uint>{user->pw_uid, user->pw_gid};
        // Another test program may be making it at the same moment (and
        // holds the user database's lock meanwhile).
        if (attempt > 0)
            ::usleep(200000);
        QProcess add;
        add.start(u"useradd"_s, {u"--system"_s, u"--no-create-home"_s, u"--home-dir"_s, u"/nonexistent"_s,
                                  u"--shell"_s, u"/usr/sbin/nologin"_s, QString::fromLatin1(kSessionUser)});
        add.waitForFinished(kStartMs);
        failure = QString::fromLocal8Bit(add.readAllStandardError()).trimmed();
    }
    failure = u"no user %1 for the Wayland session: %2"_s.arg(QString::fromLatin1(kSessionUser), failure);
    return std::nullopt;
}

// Where a notice of mako's lies, by the session's mako configuration: the
// top left corner, 10 pixels in.
constexpr int kNoticeX = 120;
// With a margin of 10 and a width of 300 a notice reaches from 10 to about 310 across, so 120 lies
// well inside it; 24 is 14 pixels below its upper edge. A change of mako's configuration in
// startSway() must keep both inside.
constexpr int kNoticeY = 24;

// A node of sway's tree and all below it, floating ones too.
void forEachNode(const QJsonObject &node, const std::function<void(const QJsonObject &)> &visit)
{
    // A node comes before its children: a visitor that keeps its first match gets the outermost
    // one, and one that overwrites gets the last visited.
    visit(node);
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            forEachNode(child.toObject(), visit);
    }
}

struct ProcessEntry
{
    qint64 parent = 0;
    // The kernel cuts this name to 15 characters, which is why kDesktopPrograms lists
    // at-spi-bus-laun for at-spi-bus-launcher.
    QString name;
    bool zombie = false;
};

// Every process of the machine: its parent, name and whether it has ended.
QHash<qint64, ProcessEntry> processTable()
{
    // A snapshot: processes may start or end while it is taken, and later changes do not show in
    // it.
    QHash<qint64, ProcessEntry> table;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        // A process may end between the listing and this open; it is then simply left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // From "42 (a) b) S 7 ..." the first and last parentheses give the name "a) b"; two
        // characters past the last one the rest begins, so rest[0] is the state "S" and rest[1]
        // the parent 7.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2)
            continue;
        table.insert(pid, {rest[1].toLongLong(), QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)),
                           rest[0] == "Z"});
    }
    return table;
}

// The processes below `roots` (not the roots themselves).
QSet<qint64> below(const QHash<qint64, ProcessEntry> &table, const QSet<qint64> &roots)
{
    // The table has no order, so a grandchild may be met before its parent is known. With root 10,
    // 11 below it and 12 below 11, a pass that meets 12 first takes only 11, the next takes 12,
    // and one that adds nothing ends the search.
    QSet<qint64> found;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (found.contains(it.key()) || roots.contains(it.key()))
                continue;
            if (roots.contains(it->parent) || found.contains(it->parent)) {
                found.insert(it.key());
                grew = true;
            }
        }
    }
    return found;
}

// Tells whether a process has ended, and reaps it if it is a child of the test program. For other
// processes waitpid fails without effect.
bool gone(qint64 pid)
{
    // Ours to reap now, when it was left to the test program.
    ::waitpid(pid_t(pid), nullptr, WNOHANG);
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    // An ended process that its own parent has not reaped still answers signal 0, so the state in
    // its stat line is checked for Z.
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Asks politely first and kills after five seconds, so one process can hold up the caller for
// about ten at worst.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString logTail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    // The last 600 bytes: enough to show why a part failed without flooding the message.
    return QString::fromLocal8Bit(all.right(600)).trimmed();
}

} // namespace

// Gives 0 for a process that does not exist, as the table then answers with an empty entry.
qint64 parentOf(qint64 pid)
{
    return processTable().value(pid).parent;
}

DesktopSession::DesktopSession()
    : DesktopSession(Parts{})
{
}

// Every early return below leaves the parts started so far running; they are listed in m_parts and
// the destructor ends them.
DesktopSession::DesktopSession(Parts parts)
    : m_kind(parts.kind)
{
    // What the session's programs leave behind comes to the test program,
    // which ends it with the session.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!m_home.isValid()) {
        m_failure = u"no temporary home"_s;
        return;
    }
    if (m_kind == Kind::Wayland && ::getuid() == 0) {
        // On X11, or when the tests do not run as root, m_user stays empty, and asUser(), grant()
        // and giveHomeToUser() then change nothing.
        m_user = sessionUser(m_failure);
        if (!m_user)
            return;
    }
    // Made before the first part starts: startPart() sends output to files in logs, and the
    // servers put their sockets into runtime.
    for (const char *folder : {".config/MirevaCorvane", ".local/share", ".cache", "runtime", "logs"})
        QDir().mkpath(m_home.filePath(QString::fromLatin1(folder)));
    // A runtime folder has to belong to its user alone, with no access for others.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Written before any program of the session runs. The call also hands the folders made above
    // to the session's user.
    setSetting(u"updates/checkOnConnect"_s, u"false"_s);

    // The choice covers both alternatives whole, and each stops at its first failure: the pointer
    // needs sway's display, and openbox needs that of the X server.
    if (m_kind == Kind::Wayland ? !startSway() || !startPointer() : !startX() || !startWindowManager())
        return;
    // Notifications and accessibility both take names on the bus, so without it they are not
    // started even when asked for.
    if (!parts.sessionBus)
        return;
    if (!startBus())
        return;
    if (parts.notifications && !startNotifications())
        return;
    if (parts.accessibility)
        startAccessibility();
}

DesktopSession::~DesktopSession()
{
    stopEverything();
}

QString DesktopSession::runtimeDir() const
{
    return m_home.filePath(u"runtime"_s);
}

// Built anew on each call from the test program's environment and the members set so far. A
// program started before the bus therefore gets no bus address, and one started later does.
QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These would lead a program back to the desktop, the detector port or the server of whoever
    // runs the tests.
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
                             "WAYLAND_DISPLAY", "CORVANE_PORT", "CORVANE_SERVER", "CORVANE_SYSFS_ROOT",
                             "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "SESSION_MANAGER", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    // Under AddressSanitizer: libxkbcommon-x11 hands strndup() a keymap name
    // that is not NUL-terminated, which strndup() may be given; the strict
    // string checks measure it with strlen() all the same and call that an
    // overflow. Every program on the display loads it.
    QString asan = env.value(u"ASAN_OPTIONS"_s);
    if (asan.contains(u"strict_string_checks=1"_s))
        env.insert(u"ASAN_OPTIONS"_s, asan.replace(u"strict_string_checks=1"_s, u"strict_string_checks=0"_s));
    if (m_kind == Kind::Wayland) {
        // Without DISPLAY a program cannot fall back to an X server outside the session.
        env.remove(u"DISPLAY"_s);
        env.insert(u"WAYLAND_DISPLAY"_s, m_display);
        env.insert(u"SWAYSOCK"_s, m_swaySocket);
        env.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
        env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
        env.insert(u"XDG_CURRENT_DESKTOP"_s, u"sway"_s);
    } else {
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"XDG_SESSION_TYPE"_s, u"x11"_s);
        env.remove(u"XDG_CURRENT_DESKTOP"_s);
    }
    if (m_user) {
        env.insert(u"USER"_s, QString::fromLatin1(kSessionUser));
        env.insert(u"LOGNAME"_s, QString::fromLatin1(kSessionUser));
    }
    env.insert(u"HOME"_s, home());
    env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u".config"_s));
    env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u".local/share"_s));
    env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u".cache"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir());
    // Left out when there is no bus: the address inherited from outside is already gone, so the
    // program finds none.
    if (!m_busAddress.isEmpty())
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
    return env;
}

CliRunner DesktopSession::runner(const char *program) const
{
    CliRunner runner(program);
    const QProcessEnvironment env = environment();
    // A CliRunner begins with the test program's whole environment, so setting variables is not
    // enough: those that environment() has dropped must be taken out one by one.
    for (const QString &name : QProcessEnvironment::systemEnvironment().keys()) {
        if (!env.contains(name))
            runner.unset(name);
    }
    for (const QString &name : env.keys())
        runner.set(name, env.value(name));
    // With no program given, asUser() returns only the setpriv prefix; the runner puts its own
    // program behind it.
    if (m_user)
        runner.wrappedIn(asUser({}, {}));
    return runner;
}

// Puts setpriv in front when the session has its own user: with uid 990 and gid 980, dunst becomes
// setpriv --reuid=990 --regid=980 --clear-groups dunst. Without such a user the command stays as
// it is. The result is empty only if nothing was asked for.
QStringList DesktopSession::asUser(const QString &program, const QStringList &args) const
{
    QStringList command;
    if (m_user)
        command << u"setpriv"_s << u"--reuid=%1"_s.arg(m_user->first) << u"--regid=%1"_s.arg(m_user->second)
                << u"--clear-groups"_s;
    if (!program.isEmpty())
        command << program;
    return command + args;
}

// Must be called again after the test program has written into the home as root, since new files
// then belong to root.
void DesktopSession::giveHomeToUser() const
{
    if (!m_user)
        return;
    // lchown changes a link itself and not its target, so nothing outside the home changes hands.
    const auto give = [this](const QString &path) {
        // What the session's user cannot reach makes a test fail later for no visible reason.
        if (::lchown(QFile::encodeName(path).constData(), m_user->first, m_user->second) != 0)
            qWarning("DesktopSession: cannot give %s to the session's user: %s", qPrintable(path), strerror(errno));
    };
    give(home());
    // Hidden entries are included because the configuration, data and cache folders begin with a
    // dot.
    QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        give(it.next());
}

// Gives the session's user one path, which may lie outside the home. It returns the path
// unchanged, so the call can stand inside an argument list.
QString DesktopSession::grant(const QString &path) const
{
    if (m_user) {
        // Unlike giveHomeToUser(), this follows links to the file itself. A path that does not
        // exist resolves to nothing and is then used as given, which ends in the warning.
        const QString target = QFileInfo(path).canonicalFilePath();
        const QString given = target.isEmpty() ? path : target;
        if (::chown(QFile::encodeName(given).constData(), m_user->first, m_user->second) != 0)
            qWarning("DesktopSession: cannot give %s to the session's user: %s", qPrintable(given), strerror(errno));
    }
    return path;
}

// Starts a program of the build in the session. The reference stays valid until stopEverything()
// clears m_programs. A failed start is not reported here; the caller sees it in the process's
// state.
QProcess &DesktopSession::start(const char *program, const QStringList &args,
                                const QMap<QString, QString> &extraEnvironment)
{
    auto process = std::make_shared<QProcess>();
    QProcessEnvironment env = environment();
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it) {
        // A null value takes the variable away, while an empty but not null one sets it to
        // nothing.
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    process->setProcessEnvironment(env);
    process->setStandardInputFile(QProcess::nullDevice());
    // What the program prints appears in the test's own output and cannot be read from the
    // QProcess.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList command = asUser(binPath(program), args);
    process->start(command.first(), command.mid(1));
    process->waitForStarted(kStartMs);
    m_programs.append(process);
    return *process;
}

void DesktopSession::setSetting(const QString &key, const QString &value)
{
    {
        // The inner block matters: QSettings writes the file when it is destroyed, and only after
        // that can its owner be set.
        QSettings settings(m_home.filePath(u".config/MirevaCorvane/Updater.ini"_s), QSettings::IniFormat);
        settings.setValue(key, value);
    }
    giveHomeToUser();
}

bool DesktopSession::setActivationEnvironment(const QMap<QString, QString> &variables)
{
    // Qt D-Bus can only send a map of strings once the type is registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"UpdateActivationEnvironment"_s);
    call << QVariant::fromValue(variables);
    // Only what the bus starts from now on sees the variables; programs already running keep
    // theirs.
    return bus().call(call).type() == QDBusMessage::ReplyMessage;
}

QDBusConnection DesktopSession::bus()
{
    // The name is made once per session and counted across the whole test program, so two sessions
    // never share a connection.
    if (m_busConnection.isEmpty()) {
        static std::atomic<int> sessions{0};
        m_busConnection = u"desktop-session-%1"_s.arg(++sessions);
    }
    // With a name already in use Qt returns the existing connection, so repeated calls do not open
    // new ones.
    return QDBusConnection::connectToBus(m_busAddress, m_busConnection);
}

// Runs a helper to its end and gives its trimmed output. Nothing means that it did not start, ran
// out of time or ended with an error; an empty text means that it succeeded without saying
// anything. Callers that only need success therefore ask has_value().
std::optional<QString> DesktopSession::tool(const QString &program, const QStringList &args, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    const QStringList command = asUser(program, args);
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(kStartMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Gives the id of a visible window as text, or an empty text if there is none or the helper
// failed. A pid of 0 or less means any process.
QString DesktopSession::window(const QString &title, qint64 pid) const
{
    if (m_kind == Kind::Wayland) {
        // A failed swaymsg becomes an empty object without children, so the search below ends with
        // nothing found.
        const QJsonObject tree =
            QJsonDocument::fromJson(tool(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s}).value_or(QString()).toUtf8())
                .object();
        QString found;
        forEachNode(tree, [&](const QJsonObject &node) {
            if (found.isEmpty() && node.value(u"visible"_s).toBool()
                && node.value(u"name"_s).toString().contains(title)
                && (pid <= 0 || node.value(u"pid"_s).toInteger() == pid))
                found = QString::number(node.value(u"id"_s).toInteger());
        });
        return found;
    }
    QStringList args{u"search"_s, u"--onlyvisible"_s};
    if (pid > 0)
        args << u"--pid"_s << QString::number(pid);
    args << u"--name"_s << title;
    // xdotool prints one id a line; of "111\n222" the first, "111", is taken.
    return tool(u"xdotool"_s, args).value_or(QString()).section(u'\n', 0, 0);
}

QString DesktopSession::activeWindow() const
{
    if (m_kind == Kind::Wayland) {
        const QJsonObject tree =
            QJsonDocument::fromJson(tool(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s}).value_or(QString()).toUtf8())
                .object();
        QString focused;
        forEachNode(tree, [&](const QJsonObject &node) {
            if (node.value(u"focused"_s).toBool())
                focused = QString::number(node.value(u"id"_s).toInteger());
        });
        return focused;
    }
    return tool(u"xdotool"_s, {u"getactivewindow"_s}).value_or(QString());
}

// 0 stands for no such window, on both kinds of session.
qint64 DesktopSession::pidOfWindow(const QString &window) const
{
    if (m_kind == Kind::Wayland) {
        const QJsonObject tree =
            QJsonDocument::fromJson(tool(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s}).value_or(QString()).toUtf8())
                .object();
        qint64 pid = 0;
        forEachNode(tree, [&](const QJsonObject &node) {
            if (QString::number(node.value(u"id"_s).toInteger()) == window)
                pid = node.value(u"pid"_s).toInteger();
        });
        return pid;
    }
    return tool(u"xdotool"_s, {u"getwindowpid"_s, window}).value_or(QString()).toLongLong();
}

// Takes the focus off a window. Sway has no minimising, so there the view moves to another
// workspace and the window stays open on the one left behind.
bool DesktopSession::turnAwayFrom(const QString &window)
{
    const bool turned = m_kind == Kind::Wayland
        ? tool(u"swaymsg"_s, {u"workspace"_s, u"elsewhere"_s}).has_value()
        : tool(u"xdotool"_s, {u"windowminimize"_s, u"--sync"_s, window}).has_value();
    // The command's success does not yet mean that the focus has moved, so this waits until
    // another window, or none, is active.
    return turned && waitFor([&] { return activeWindow() != window; }, kStartMs);
}

// A failed helper gives -1 on X11 but 0 on Wayland, where an unreadable answer is just an empty
// list.
int DesktopSession::displayedNotices() const
{
    if (m_kind == Kind::Wayland) {
        const QJsonObject list =
            QJsonDocument::fromJson(tool(u"makoctl"_s, {u"list"_s}).value_or(QString()).toUtf8()).object();
        // The notices lie in a list inside the "data" list, so its first element is the one to
        // count.
        return int(list.value(u"data"_s).toArray().at(0).toArray().size());
    }
    return tool(u"dunstctl"_s, {u"count"_s, u"displayed"_s}).value_or(u"-1"_s).toInt();
}

bool DesktopSession::clickNotice()
{
    if (m_kind == Kind::X11) // the action of dunst's own mouse binding
        return tool(u"dunstctl"_s, {u"action"_s, u"0"_s}).has_value();
    // The seat's pointer on the notice, pressed and released: mako asks sway
    // for a token with that press, as for a click by hand (makoctl invoke
    // comes with no input event, and so with no token).
    for (const QStringList &command : {QStringList{u"cursor"_s, u"set"_s, QString::number(kNoticeX),
                                                   QString::number(kNoticeY)},
                                       QStringList{u"cursor"_s, u"press"_s, u"button1"_s},
                                       QStringList{u"cursor"_s, u"release"_s, u"button1"_s}}) {
        // The order counts: the pointer must be in place before the press, and the release
        // completes the click. The first failure ends the attempt.
        if (!tool(u"swaymsg"_s, QStringList{u"seat"_s, u"seat0"_s} + command))
            return false;
    }
    return true;
}

bool DesktopSession::closeNotices()
{
    if (m_kind == Kind::Wayland)
        return tool(u"makoctl"_s, {u"dismiss"_s, u"--all"_s}).has_value();
    return tool(u"dunstctl"_s, {u"close-all"_s}).has_value();
}

QString DesktopSession::launcherActivationToken() const
{
    if (m_kind != Kind::Wayland)
        return {};
    return tool(QStringLiteral(CORVANE_WAYLAND_SESSION_TOOL), {u"token"_s}).value_or(QString());
}

// Judges from a picture of the screen whether a window shows real content. It looks at the
// window's place on the screen, so another window on top of it would be judged instead.
bool DesktopSession::drawnOnScreen(const QString &window) const
{
    QRect place;
    if (m_kind == Kind::Wayland) {
        const QJsonObject tree =
            QJsonDocument::fromJson(tool(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s}).value_or(QString()).toUtf8())
                .object();
        forEachNode(tree, [&](const QJsonObject &node) {
            if (QString::number(node.value(u"id"_s).toInteger()) != window)
                return;
            const QJsonObject rect = node.value(u"rect"_s).toObject();
            place = QRect(rect.value(u"x"_s).toInt(), rect.value(u"y"_s).toInt(), rect.value(u"width"_s).toInt(),
                          rect.value(u"height"_s).toInt());
        });
    } else {
        // X=… Y=… WIDTH=… HEIGHT=…, one a line.
        QMap<QString, int> shell;
        const QString geometry =
            tool(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, window}).value_or(QString());
        // "WIDTH=400" becomes the key WIDTH with the value 400. A key that is missing reads as 0
        // below, which makes the place empty.
        for (const QString &line : geometry.split(u'\n'))
            shell.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        place = QRect(shell.value(u"X"_s), shell.value(u"Y"_s), shell.value(u"WIDTH"_s), shell.value(u"HEIGHT"_s));
    }
    const QString file = m_home.filePath(u"logs/window.png"_s);
    // An unknown window or a failed helper leaves the place empty, and the answer is then false
    // without a picture.
    if (place.isEmpty() || !screenshot(file))
        return false;
    const QImage shot = QImage(file).copy(place);
    QSet<QRgb> colours;
    // Every second pixel both ways is enough: a window of 400 by 300 gives 200 * 150 = 30000
    // samples.
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    }
    // Buttons, text and a frame: far more than a blank or one-colour surface.
    return colours.size() >= 8;
}

bool DesktopSession::screenshot(const QString &path) const
{
    if (m_kind == Kind::Wayland) {
        // Written by the session's user into a folder of its own.
        const QString own = m_home.filePath(u"logs/screenshot.png"_s);
        if (!tool(u"grim"_s, {own}))
            return false;
        // QFile::copy refuses to overwrite, so a picture from an earlier call has to go first.
        QFile::remove(path);
        return QFile::copy(own, path);
    }
    return tool(u"import"_s, {u"-window"_s, u"root"_s, path}).has_value();
}

// Names what still runs below the test program apart from the session's own parts: programs from
// start() and anything the bus or a program has left behind. Ended processes waiting to be reaped
// are not counted.
QStringList DesktopSession::leftovers() const
{
    const QHash<qint64, ProcessEntry> table = processTable();
    QSet<qint64> own;
    for (const auto &part : m_parts)
        own.insert(part->processId());
    QStringList names;
    for (const qint64 pid : below(table, {qint64(::getpid())})) {
        const ProcessEntry &entry = table.value(pid);
        if (!own.contains(pid) && !entry.zombie)
            names.append(entry.name);
    }
    // The table has no order; sorting lets a test compare the list directly.
    names.sort();
    return names;
}

// Starts a part and lists it in m_parts. With `readsOutput` its standard output and input stay
// pipes for the caller; otherwise output goes to the log and input is the null device. Standard
// error goes to the log in either case, named after the program's file.
bool DesktopSession::startPart(const QString &name, const QString &program, const QStringList &args,
                               const QProcessEnvironment &environment, bool readsOutput)
{
    auto process = std::make_shared<QProcess>();
    process->setObjectName(name);
    process->setProcessEnvironment(environment);
    // A part that holds something while its input stays open (the seat's
    // pointer) keeps a pipe.
    if (!readsOutput)
        process->setStandardInputFile(QProcess::nullDevice());
    const QString log = m_home.filePath(u"logs/"_s + QFileInfo(program).fileName() + u".log"_s);
    process->setStandardErrorFile(log, QIODevice::Append);
    if (!readsOutput)
        process->setStandardOutputFile(log, QIODevice::Append);
    const QStringList command = asUser(program, args);
    process->start(command.first(), command.mid(1));
    // Listed before the start is checked: callers find the new part as the last one, and the order
    // of the list decides the order of ending.
    m_parts.append(process);
    if (!process->waitForStarted(kStartMs)) {
        m_failure = u"%1 (%2) could not be started: %3"_s.arg(name, program, process->errorString());
        return false;
    }
    return true;
}

bool DesktopSession::startX()
{
    // A display number of its own, away from the ones a person or another
    // test program's session has just left. A number held by another server
    // ends ours at once (its lock file), and another is tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A number from 100 to 30099.
        const int number = 100 + int(QRandomGenerator::global()->bounded(30000));
        const QString display = u':' + QString::number(number);
        if (!startPart(u"X server"_s, u"Xvfb"_s,
                       // No reset when the last client leaves (the readiness
                       // probe below): a client that comes meanwhile is refused.
                       {display, u"-noreset"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s},
                       QProcessEnvironment::systemEnvironment()))
            return false;
        QProcess &x = *m_parts.constLast();
        // Set before the probe below, because tool() takes the display from environment().
        m_display = display;
        // Ours once it answers a client and still runs.
        const bool answered = waitFor(
            [this, &x] {
                return x.state() == QProcess::NotRunning
                    || tool(u"xprop"_s, {u"-root"_s, u"-len"_s, u"0"_s}).has_value();
            },
            kStartMs);
        // The wait also ends when the server does, so its state must be checked as well.
        if (answered && x.state() == QProcess::Running)
            return true;
        // A server that runs but stays silent is a real failure and ends the attempts. One that
        // has ended most likely met a number in use, so it is dropped from m_parts and the next
        // number is tried.
        if (x.state() == QProcess::Running) {
            m_failure = u"Xvfb on %1 does not answer: "_s.arg(display) + logTail(m_home.filePath(u"logs/Xvfb.log"_s));
            return false;
        }
        m_parts.removeLast();
    }
    m_failure = u"Xvfb found no free display: "_s + logTail(m_home.filePath(u"logs/Xvfb.log"_s));
    return false;
}

bool DesktopSession::startWindowManager()
{
    if (!startPart(u"window manager"_s, u"openbox"_s, {u"--sm-disable"_s}, environment()))
        return false;
    // Ready once it has announced itself on the root window.
    const QProcess &openbox = *m_parts.constLast();
    // The end of openbox also ends the wait, so a crash is noticed at once and not after the full
    // time; the check behind it then makes `ready` false.
    const bool ready = waitFor(
        [this, &openbox] {
            return openbox.state() == QProcess::NotRunning
                || tool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s})
                       .value_or(QString())
                       .contains(u"window id"_s);
        },
        kStartMs)
        && openbox.state() == QProcess::Running;
    if (!ready) {
        const auto state = [](const QProcess &part) {
            return part.state() == QProcess::Running ? u"running"_s : u"ended with %1"_s.arg(part.exitCode());
        };
        // The X server was the first part started and openbox the last, hence constFirst and
        // constLast.
        m_failure = u"openbox did not start on %1 (%2; the X server %3: %4; the root window says \"%5\"): %6"_s.arg(
            m_display, state(*m_parts.constLast()), state(*m_parts.constFirst()),
            logTail(m_home.filePath(u"logs/Xvfb.log"_s)),
            tool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).value_or(u"nothing"_s),
            logTail(m_home.filePath(u"logs/openbox.log"_s)));
    }
    return ready;
}

bool DesktopSession::startSway()
{
    // One output the size of the X11 session's screen; the window's focus
    // follows an activation request that carries a token (sway's default
    // only marks such a window urgent); no XWayland: the programs run on
    // Wayland or not at all.
    const QString config = m_home.filePath(u"sway.conf"_s);
    writeFile(config, "output HEADLESS-1 resolution 1024x768\n"
                      "xwayland disable\n"
                      "focus_on_window_activation focus\n");
    // mako's notices at a place a click can find, shown until they are
    // closed, as long as the program asks.
    QDir().mkpath(m_home.filePath(u".config/mako"_s));
    writeFile(m_home.filePath(u".config/mako/config"_s), "anchor=top-left\nmargin=10\nwidth=300\n");
    // The two files above were written by the test program; when that is root, sway's user gets
    // them only here.
    giveHomeToUser();
    QProcessEnvironment env = environment();
    // No screen, graphics card or input device is needed: the output is headless and drawn in
    // software.
    env.insert(u"WLR_BACKENDS"_s, u"headless"_s);
    env.insert(u"WLR_RENDERER"_s, u"pixman"_s);
    env.insert(u"WLR_LIBINPUT_NO_DEVICES"_s, u"1"_s);
    // environment() has set both from members that are still empty. Sway makes these sockets
    // itself and must not take itself for a client of another compositor.
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"SWAYSOCK"_s);
    if (!startPart(u"compositor"_s, u"sway"_s, {u"-c"_s, config}, env))
        return false;
    const QProcess &sway = *m_parts.constLast();
    // Ready once its Wayland socket and its IPC socket are there, and it
    // answers on the latter.
    const QDir runtime(runtimeDir());
    const bool ready = waitFor(
        [&] {
            if (sway.state() == QProcess::NotRunning)
                return true;
            // Sockets are listed only with QDir::System. Beside wayland-1 lies wayland-1.lock,
            // which is no display name and is taken out.
            QStringList wayland = runtime.entryList({u"wayland-*"_s}, QDir::System);
            wayland.removeIf([](const QString &name) { return name.endsWith(u".lock"_s); });
            const QStringList ipc = runtime.entryList({u"sway-ipc.*.sock"_s}, QDir::System);
            if (wayland.isEmpty() || ipc.isEmpty())
                return false;
            // Stored inside the wait because the swaymsg call below already finds sway through
            // these members.
            m_display = wayland.first();
            m_swaySocket = runtime.filePath(ipc.first());
            return tool(u"swaymsg"_s, {u"-t"_s, u"get_outputs"_s}).has_value();
        },
        kStartMs)
        && sway.state() == QProcess::Running;
    if (!ready) {
        m_failure = u"sway did not start: "_s + logTail(m_home.filePath(u"logs/sway.log"_s));
        return false;
    }
    return true;
}

// Gives sway's seat a pointer for as long as the helper runs; clickNotice() depends on it. Its
// input pipe is kept open for that reason.
bool DesktopSession::startPointer()
{
    const QString program = QStringLiteral(CORVANE_WAYLAND_SESSION_TOOL);
    if (program.isEmpty()) {
        m_failure = u"wayland-session-tool was not built: libwayland-client's headers (libwayland-dev) are missing"_s;
        return false;
    }
    if (!startPart(u"seat pointer"_s, program, {u"pointer"_s}, environment(), true))
        return false;
    QProcess &tool = *m_parts.constLast();
    waitFor([&tool] { return tool.canReadLine() || tool.state() == QProcess::NotRunning; }, kStartMs);
    // The result of the wait is not needed: after a time-out or an early end there is no "ready"
    // line to read, and that is the failure.
    if (tool.readLine().trimmed() != "ready") {
        m_failure = u"no pointer on sway's seat: "_s + logTail(m_home.filePath(u"logs/wayland-session-tool.log"_s));
        return false;
    }
    return true;
}

bool DesktopSession::startBus()
{
    // A session bus as dbus-user-session lays it out (the runtime folder's
    // "bus"), whose only activatable service is the build's window.
    const QString config = m_home.filePath(u"session-bus.conf"_s);
    writeFile(config,
              u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              u" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              u"<busconfig>\n"
              u"  <type>session</type>\n"
              u"  <keep_umask/>\n"
              u"  <listen>unix:path=%1/bus</listen>\n"
              u"  <servicedir>%2</servicedir>\n"
              u"  <policy context=\"default\">\n"
              // The test program too, where the session runs as a user of its own.
              u"    <allow user=\"root\"/>\n"
              u"    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              u"    <allow eavesdrop=\"true\"/>\n"
              u"    <allow own=\"*\"/>\n"
              u"  </policy>\n"
              u"</busconfig>\n"_s.arg(runtimeDir(), QStringLiteral(CORVANE_DBUS_SERVICES_DIR))
                  .toUtf8());
    // Known beforehand from the configuration, and set before environment() is called below, so
    // that services started by the daemon get the address too.
    m_busAddress = u"unix:path="_s + runtimeDir() + u"/bus"_s;
    // What the bus starts inherits the session's environment.
    if (!startPart(u"session bus"_s, u"dbus-daemon"_s,
                   {u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s},
                   environment(), true))
        return false;
    QProcess &daemon = *m_parts.constLast();
    waitFor([&daemon] { return daemon.canReadLine() || daemon.state() == QProcess::NotRunning; }, kStartMs);
    // The printed address only serves as the sign that the daemon listens; the connection then
    // proves that the test program is let in.
    if (daemon.readLine().trimmed().isEmpty() || !bus().isConnected()) {
        m_failure = u"the session bus did not start: "_s + logTail(m_home.filePath(u"logs/dbus-daemon.log"_s));
        return false;
    }
    return true;
}

// A failed question counts as not owned, so the waits for a name simply ask again.
bool DesktopSession::nameOwned(const QString &name)
{
    const QDBusReply<bool> owned = bus().interface()->isServiceRegistered(name);
    return owned.isValid() && owned.value();
}

bool DesktopSession::startNotifications()
{
    const QString server = m_kind == Kind::Wayland ? u"mako"_s : u"dunst"_s;
    if (!startPart(u"notification server"_s, server, {}, environment()))
        return false;
    if (waitFor([this] { return nameOwned(u"org.freedesktop.Notifications"_s); }, kStartMs))
        return true;
    m_failure = u"%1 did not take the notification service: "_s.arg(server)
        + logTail(m_home.filePath(u"logs/%1.log"_s.arg(server)));
    return false;
}

// With a password the store is unlocked at the start; without one the daemon runs but is given
// nothing to unlock it with. An empty password still counts as one.
bool DesktopSession::startSecretStore(const std::optional<QByteArray> &password)
{
    QStringList args{u"--foreground"_s, u"--components=secrets"_s};
    if (password)
        args << u"--unlock"_s;
    // Its standard input is kept: the password goes there.
    if (!startPart(u"secret store"_s, u"gnome-keyring-daemon"_s, args, environment(), true))
        return false;
    m_secretStore = m_parts.constLast();
    if (password) {
        m_secretStore->write(*password);
        // The daemon reads the password up to the end of its input, so the channel has to be
        // closed.
        m_secretStore->closeWriteChannel();
    }
    if (waitFor([this] { return nameOwned(u"org.freedesktop.secrets"_s); }, kStartMs))
        return true;
    m_failure = u"gnome-keyring-daemon did not take the secret service: "_s
        + logTail(m_home.filePath(u"logs/gnome-keyring-daemon.log"_s));
    return false;
}

void DesktopSession::stopSecretStore()
{
    if (!m_secretStore)
        return;
    endProcess(*m_secretStore);
    // Out of the list, so that leftovers() and stopEverything() no longer look at a process that
    // has ended.
    m_parts.removeAll(m_secretStore);
    m_secretStore.reset();
    // The bus may drop the name a little after the process ends; a store started before that would
    // seem ready because of the old owner.
    waitFor([this] { return !nameOwned(u"org.freedesktop.secrets"_s); }, kStartMs);
}

bool DesktopSession::startAccessibility()
{
    if (!startPart(u"accessibility bus"_s, u"/usr/libexec/at-spi-bus-launcher"_s, {u"--launch-immediately"_s},
                   environment()))
        return false;
    if (waitFor([this] { return nameOwned(u"org.a11y.Bus"_s); }, kStartMs))
        return true;
    m_failure = u"the accessibility bus did not start: "_s
        + logTail(m_home.filePath(u"logs/at-spi-bus-launcher.log"_s));
    return false;
}

void DesktopSession::stopEverything()
{
    // Taken before anything is ended: once a parent is gone its children move to another parent,
    // and their link to the session could no longer be followed.
    const QHash<qint64, ProcessEntry> table = processTable();
    QSet<qint64> started;
    for (const auto &process : m_parts + m_programs) {
        if (process->state() != QProcess::NotRunning)
            started.insert(process->processId());
    }
    // What the session's programs started (the windows the bus started, the
    // accessibility bus's daemon), and desktop programs left to the test
    // program by whoever forked them.
    QSet<qint64> victims = below(table, started);
    // Only known desktop programs are taken among the test program's direct children, so that
    // other helpers it may have started are left alone.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it->parent == ::getpid() && !started.contains(it.key()) && kDesktopPrograms.contains(it->name))
            victims.insert(it.key());
    }
    for (const qint64 pid : std::as_const(victims))
        ::kill(pid_t(pid), SIGTERM);
    for (const auto &program : std::as_const(m_programs))
        endProcess(*program);
    // The session's own last, the X server at the very end.
    for (auto it = m_parts.crbegin(); it != m_parts.crend(); ++it)
        endProcess(**it);
    // One limit for all of them together. Once the ten seconds are over, each process still there
    // is killed without further waiting.
    QDeadlineTimer deadline(10000);
    for (const qint64 pid : std::as_const(victims)) {
        while (!gone(pid)) {
            if (deadline.hasExpired()) {
                ::kill(pid_t(pid), SIGKILL);
                ::waitpid(pid_t(pid), nullptr, 0);
                break;
            }
            ::usleep(10000);
        }
    }
    // Qt keeps a named connection until it is told to let go of the name.
    if (!m_busConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_busConnection);
    // Destroys the processes, so references returned by start() end here.
    m_programs.clear();
    m_parts.clear();
}

} // namespace corvane::test
