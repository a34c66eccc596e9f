#pragma once

#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"

#include "app/Startup.h"
#include "app/TMainForm.h"
#include "update/AccountStore.h"

#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvane::test {

// What the window is started against.
struct WindowPeers
{
    QStringList simArgs;
    // The reference update server; without it the window is given
    // noServerBase, where nobody listens.
    bool server = true;
    QStringList serverFaults;
    QString noServerBase = QStringLiteral("http://127.0.0.1:8080");
    // One tick of the watch, after which the detector must be identified.
    bool identify = true;
    QString soundCatalogue; // empty: the program's own place
    // The window's dialogs; null: boxes recorded, never shown.
    std::shared_ptr<RecordingDialogs> dialogs;
    // What ends the program once the window has closed for a signal.
    std::function<void()> quit = [] {};
    // Where the window writes its trace; empty: none.
    QString tracePath;
};

// The window offscreen against the detector simulator and (unless told
// otherwise) the reference update server, with no stored account; the watch
// is driven by hand.
class WindowWithPeers
{
public:
    void start(const QStringList &simArgs = {}, const QStringList &serverFaults = {}, bool identify = true)
    {
        WindowPeers peers;
        peers.simArgs = simArgs;
        peers.serverFaults = serverFaults;
        peers.identify = identify;
        start(peers);
    }
    void start(const WindowPeers &peers)
    {
        QFile::remove(AccountStore::defaultSettingsPath());
        if (peers.server) {
            server = std::make_unique<SimulatedServer>(peers.serverFaults);
            ASSERT_TRUE(server->ready());
        }
        sim = std::make_unique<SimulatedDetector>(peers.simArgs);
        ASSERT_TRUE(sim->ready());
        dialogs = peers.dialogs ? peers.dialogs : std::make_shared<RecordingDialogs>();
        StartupOptions options;
        options.startupPauseMs = 0;
        options.dialogs = dialogs;
        options.port = sim->link();
        options.serverBase = server ? server->base() : peers.noServerBase;
        options.soundCatalogue = peers.soundCatalogue;
        options.quit = peers.quit;
        options.tracePath = peers.tracePath;
        windows = std::make_unique<UpdaterWindows>(options);
        form().show();
        form().timer()->stop();
        if (peers.identify) {
            form().TimerTimer();
            ASSERT_EQ(form().statusText(), QStringLiteral("Устройство подключено"));
            // First contact: asked twice, and the same answer both times.
            ASSERT_EQ(sim->waitForInfoRequests(2), 2);
        }
    }
    TMainForm &form() { return windows->mainForm(); }
    // The kinds of request the server was asked, in order.
    QStringList requestKinds() const
    {
        QStringList kinds;
        for (const QJsonObject &entry : server->journal())
            kinds.append(entry.value(QStringLiteral("kind")).toString());
        return kinds;
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &box : dialogs->boxes)
            texts.append(box.text);
        return texts;
    }

    std::unique_ptr<SimulatedServer> server;
    std::unique_ptr<SimulatedDetector> sim;
    std::shared_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<UpdaterWindows> windows;
};

} // namespace corvane::test
