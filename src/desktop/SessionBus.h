#pragma once

#include <QDBusConnection>
#include <QString>

namespace corvane {

// The program's name on the desktop: the reverse-DNS name of the maker's
// address. It is the window's name on the session bus, its menu entry's and
// metainfo's file name, and what notifications are grouped under.
QString applicationId();
// The object the window answers org.freedesktop.Application on: the same
// name as a path.
QString applicationObjectPath();

// The session bus that the session names: DBUS_SESSION_BUS_ADDRESS, else the
// "bus" socket in the user's runtime folder (XDG_RUNTIME_DIR) where it is
// there and ours. Empty when neither names one, also for an address that
// would start a bus (autolaunch:): the program goes without, and never
// starts one (dbus-launch would leave a bus daemon, and whatever it starts,
// running after the program has ended).
QString namedSessionBusAddress();

// A connection to that bus, shared by everything in the program that speaks
// on it. Not connected where none is named or it does not answer.
QDBusConnection namedSessionBus();

// Where no session bus is named, points this process's own idea of one at
// an address that fails at once, so that no library in it (Qt's
// accessibility bridge and menu bar, the secret store's client) starts one
// either. Call before the application object is made.
void keepFromStartingASessionBus();

} // namespace corvane
