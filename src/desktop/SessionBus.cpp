#include "desktop/SessionBus.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// What libdbus and GDBus both refuse at once, as an address of no transport.
constexpr char kNoBus[] = "disabled:";

// A D-Bus address value: bytes outside the safe set are %-escaped.
QString escapedAddressValue(const QByteArray &raw)
{
    QString out;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '_' || byte == '/' || byte == '.' || byte == '\\' || byte == '*')
            out += QLatin1Char(char(byte));
        else
            out += u"%%%1"_s.arg(byte, 2, 16, QChar(u'0'));
    }
    return out;
}

// The runtime folder's bus, as libdbus takes it: a socket owned by us.
QString runtimeFolderBus()
{
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        return {};
    const QByteArray path = folder + "/bus";
    struct stat st{};
    if (::stat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return u"unix:path="_s + escapedAddressValue(path);
}

} // namespace

QString applicationId()
{
    return QStringLiteral(CORVANE_APPLICATION_ID);
}

QString applicationObjectPath()
{
    return u'/' + applicationId().replace(u'.', u'/');
}

QString namedSessionBusAddress()
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty()) {
        // Any one of the addresses may be tried; "autolaunch:" would start a
        // bus, the very thing avoided here.
        if (named.contains(u"autolaunch:"_s) || named == QLatin1String(kNoBus))
            return {};
        return named;
    }
    return runtimeFolderBus();
}

QDBusConnection namedSessionBus()
{
    const QString address = namedSessionBusAddress();
    if (address.isEmpty())
        return QDBusConnection(u"corvane-no-session-bus"_s);
    // One connection per address: tests move between buses in one process.
    const QString name = u"corvane-session "_s + address;
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        // A failed connection stays under its name; the next use tries anew.
        QDBusConnection::disconnectFromBus(name);
    }
    return bus;
}

void keepFromStartingASessionBus()
{
    if (namedSessionBusAddress().isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
}

} // namespace corvane
