#include "app/CorvaneApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every test program runs headless with a real QApplication, so widgets,
// timers and sockets behave as in the programs.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The texts the tests expect are the program's own, Russian ones,
    // whatever the language of the machine that runs them: the variables
    // that choose the language (common/Language.h) are set to the plain
    // UTF-8 locale, for the test program and every program it starts. The
    // tests of the English texts set their own.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        qunsetenv(name);
    qputenv("LANG", "C.UTF-8");
    // The user's own settings, stored account and secret store stay out of
    // reach: configuration and data folders are fresh for every test
    // program, and the session bus (the way to the secret store) is kept
    // only by the test that brings its own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    // The history of writes and what the report keeps: the tests' own too.
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    // The window's check on connect would ask the server on every
    // identification of every window test; the tests of it turn it on.
    QDir().mkpath(home.filePath(QStringLiteral("config/MirevaCorvane")));
    QFile settings(home.filePath(QStringLiteral("config/MirevaCorvane/Updater.ini")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[updates]\ncheckOnConnect=false\n") < 0)
        return 1;
    settings.close();
    // "disabled:" rather than none: a bus in the runtime folder would count
    // as the session's too.
    if (qEnvironmentVariable("CORVANE_TEST_SECRET_STORE") != QStringLiteral("1"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ::testing::InitGoogleTest(&argc, argv);
    corvane::CorvaneApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
