// The window's name on the session bus and which bus counts as the
// session's: one instance owns the name, another start asks it to show
// itself; no bus is ever started where the session names none.
#include "PrivateBus.h"
#include "TestUtil.h"

#include "desktop/ApplicationService.h"
#include "desktop/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>
#include <future>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

// Sets an environment variable (none: takes it away) for the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A listening socket at `path`, as a bus daemon leaves in the runtime folder.
int listenAt(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SessionBus, OnlyABusTheSessionNamesCounts)
{
    QTemporaryDir runtime;
    const QString socketPath = runtime.filePath(u"bus"_s);
    const int listening = listenAt(socketPath);
    ASSERT_GE(listening, 0);
    const auto closeSocket = qScopeGuard([listening] { ::close(listening); });
    QTemporaryDir plainRuntime;
    writeFile(plainRuntime.filePath(u"bus"_s), "not a socket");

    struct Row
    {
        const char *name;
        std::optional<QByteArray> address;
        std::optional<QString> runtimeDir;
        QString named;
    };
    const QString runtimeBus = u"unix:path="_s + socketPath;
    const Row rows[] = {
        {"the variable", QByteArray("unix:path=/run/user/1000/bus"), std::nullopt, u"unix:path=/run/user/1000/bus"_s},
        {"the variable before the runtime folder", QByteArray("unix:path=/elsewhere"), runtime.path(),
         u"unix:path=/elsewhere"_s},
        {"the runtime folder's socket", std::nullopt, runtime.path(), runtimeBus},
        {"an empty variable: the runtime folder", QByteArray(), runtime.path(), runtimeBus},
        // ssh -X, sudo: nothing named.
        {"nothing", std::nullopt, std::nullopt, QString()},
        {"a runtime folder without a bus", std::nullopt, QDir::tempPath(), QString()},
        {"a file that is no socket", std::nullopt, plainRuntime.path(), QString()},
        // Would start a bus: never taken.
        {"autolaunch", QByteArray("autolaunch:"), runtime.path(), QString()},
        {"autolaunch after another", QByteArray("unix:path=/nowhere;autolaunch:"), std::nullopt, QString()},
        {"refused by us before", QByteArray("disabled:"), std::nullopt, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", row.address);
        const ScopedEnv folder("XDG_RUNTIME_DIR", row.runtimeDir ? std::optional(QFile::encodeName(*row.runtimeDir))
                                                                 : std::nullopt);
        EXPECT_EQ(namedSessionBusAddress(), row.named);
        // Where none is named, the libraries in the process are kept from
        // starting one; a named one is left as it is.
        keepFromStartingASessionBus();
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), row.named.isEmpty() ? QByteArray("disabled:")
                                                                           : row.address.value_or(QByteArray()));
        if (row.named.isEmpty()) {
            EXPECT_FALSE(namedSessionBus().isConnected());
        }
    }
}

// sudo keeps XDG_RUNTIME_DIR: the folder and its bus are the user's, the
// program runs as root. That bus is not root's session bus, and talking to
// it would put another user's desktop (its notices, its secret store) in
// root's hands.
TEST(SessionBus, AnotherUsersBusInTheRuntimeFolderIsNotTheSessions)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to give the socket to another user";
    QTemporaryDir runtime;
    const QString socketPath = runtime.filePath(u"bus"_s);
    const int listening = listenAt(socketPath);
    ASSERT_GE(listening, 0);
    const auto closeSocket = qScopeGuard([listening] { ::close(listening); });
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ScopedEnv folder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ASSERT_EQ(namedSessionBusAddress(), u"unix:path="_s + socketPath) << "ours, it counts";

    // nobody's, as /run/user/1000 is user 1000's.
    const uid_t other = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), other, other), 0);
    ASSERT_EQ(::chown(QFile::encodeName(socketPath).constData(), other, other), 0);
    EXPECT_EQ(namedSessionBusAddress(), QString());
    EXPECT_FALSE(namedSessionBus().isConnected());
    keepFromStartingASessionBus();
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
}

TEST(SessionBus, TheNamedBusIsTheOneConnectedTo)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    QDBusConnection connection = namedSessionBus();
    ASSERT_TRUE(connection.isConnected());
    const QDBusReply<QStringList> names = connection.interface()->registeredServiceNames();
    EXPECT_TRUE(names.value().contains(connection.baseService()));
}

TEST(ApplicationService, TheFirstOwnsTheNameAndASecondStartShowsIt)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    ApplicationService first(bus.connect(u"first"_s));
    QStringList shown; // the token of each
    QObject::connect(&first, &ApplicationService::activated, [&shown](const QString &token) { shown.append(token); });
    ASSERT_EQ(first.claim(), ApplicationService::Claim::Owned);
    EXPECT_TRUE(first.owned());

    // The second asks and waits for the answer; the first answers in this
    // thread, so the second asks from another one. It passes on the token
    // its launcher gave it.
    ApplicationService second(bus.connect(u"second"_s));
    auto claimed = std::async(std::launch::async, [&second] { return second.claim(u"launcher-token"_s); });
    ASSERT_TRUE(waitFor([&] { return claimed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(claimed.get(), ApplicationService::Claim::RaisedOther);
    EXPECT_FALSE(second.owned());
    EXPECT_EQ(shown, QStringList{u"launcher-token"_s});

    // The other methods of org.freedesktop.Application show it too, with
    // the token under either of its names.
    QDBusConnection caller = bus.connect(u"caller"_s);
    const QVariantMap startupId{{u"desktop-startup-id"_s, u"x11-startup-id"_s}};
    for (const QString &method : {u"Open"_s, u"ActivateAction"_s}) {
        QDBusMessage call = QDBusMessage::createMethodCall(applicationId(), applicationObjectPath(),
                                                           u"org.freedesktop.Application"_s, method);
        if (method == u"Open"_s)
            call << QStringList{u"file:///tmp/x"_s} << startupId;
        else
            call << u"quit"_s << QVariantList() << QVariantMap();
        caller.asyncCall(call);
    }
    EXPECT_TRUE(waitFor([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown.mid(1), QStringList({u"x11-startup-id"_s, QString()}));
}

TEST(ApplicationService, TheTokenGoesUnderTheNamesOfTheSessionsKind)
{
    struct Row
    {
        const char *name;
        std::optional<QByteArray> wayland;
        std::optional<QByteArray> display;
        QString token;
        QVariantMap platformData;
    };
    const Row rows[] = {
        {"Wayland", QByteArray("wayland-1"), QByteArray(":1"), u"t"_s, {{u"activation-token"_s, u"t"_s}}},
        {"X11", std::nullopt, QByteArray(":1"), u"t"_s,
         {{u"activation-token"_s, u"t"_s}, {u"desktop-startup-id"_s, u"t"_s}}},
        {"no token", std::nullopt, QByteArray(":1"), QString(), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv wayland("WAYLAND_DISPLAY", row.wayland);
        const ScopedEnv display("DISPLAY", row.display);
        EXPECT_EQ(activationPlatformData(row.token), row.platformData);
        EXPECT_EQ(activationTokenOf(activationPlatformData(row.token)), row.token);
    }
    // A launcher's token: the Wayland one first.
    const ScopedEnv xdg("XDG_ACTIVATION_TOKEN", QByteArray("from-wayland"));
    const ScopedEnv x11("DESKTOP_STARTUP_ID", QByteArray("from-x11"));
    EXPECT_EQ(startActivationToken(), u"from-wayland"_s);
    const ScopedEnv noXdg("XDG_ACTIVATION_TOKEN", std::nullopt);
    EXPECT_EQ(startActivationToken(), u"from-x11"_s);
}

TEST(ApplicationService, TheNameGoesWithTheInstance)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    QDBusConnection watcher = bus.connect(u"watcher"_s);
    {
        ApplicationService first(bus.connect(u"first"_s));
        ASSERT_EQ(first.claim(), ApplicationService::Claim::Owned);
        EXPECT_TRUE(watcher.interface()->isServiceRegistered(applicationId()).value());
    }
    EXPECT_TRUE(waitFor([&] { return !watcher.interface()->isServiceRegistered(applicationId()).value(); }));
    // Free again: the next start owns it.
    ApplicationService next(bus.connect(u"next"_s));
    EXPECT_EQ(next.claim(), ApplicationService::Claim::Owned);
}

TEST(ApplicationService, WithoutABusThereIsNoNameAndNothingIsAsked)
{
    ApplicationService lone(QDBusConnection(u"corvane-test-no-bus"_s));
    EXPECT_EQ(lone.claim(), ApplicationService::Claim::NoName);
    EXPECT_FALSE(lone.owned());
    EXPECT_TRUE(activateApplication(QDBusConnection(u"corvane-test-no-bus"_s)).isError());
}

} // namespace
