#pragma once

#include "device/DeviceIdentity.h"
#include "device/PortDiscovery.h"
#include "device/SerialTransport.h"

#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class Frontend;

// The detector as the main window (or the terminal front end) holds it: the
// port, its name, the watch's flag, the last identity and the update
// script's address, with the operations that write them.
class DeviceLink : public QObject
{
    Q_OBJECT

public:
    // How long the identification answer may take. The detector answers at
    // once; a silent one must not hold the window for longer.
    static constexpr int kReadTimeoutMs = 1000;

    DeviceLink(Frontend &frontend, std::unique_ptr<PortEnumerator> enumerator,
               std::unique_ptr<SerialTransport> transport, QString serverBase, QString programPath,
               QObject *parent = nullptr);
    ~DeviceLink() override;

    // Clears ComPortName, searches, and on success stores the port found.
    bool FindDevicePort();
    // The same search without storing anything.
    bool IsDevicePresent() const;
    // Closes the port and opens ComPortName anew. On failure shows the error
    // box and returns false; the port is then closed.
    bool OpenComPort();
    // Applies the link settings to the open port; the outcome is not acted on.
    void ConfigureComPort();
    // The "info" exchange. On success stores Identity and UpdateUrl and emits
    // identified(); a failure changes none of them.
    bool IdentifyDevice();

    // One tick of the connection watch (the main window's TimerTimer).
    void watchTick();

    const DeviceIdentity &identity() const { return Identity; }
    const QString &updateUrl() const { return UpdateUrl; }
    const QString &comPortName() const { return ComPortName; }
    bool isConnected() const { return Connected; }
    // Whether an operation holds the link (see OperationGuard).
    bool operationRunning() const { return m_operations > 0; }
    SerialTransport &transport() { return *hComPort; }
    Frontend &frontend() { return m_frontend; }

Q_SIGNALS:
    // After every successful identification: what to store and what to show.
    void identified(const corvane::DeviceIdentity &identity, const corvane::IdentityDisplay &display);
    // The watch's verdict for the content buttons and mmResetLogin: false on
    // every tick that finds the detector absent, true once it is identified.
    void contentControlsEnabled(bool enabled);

private:
    Frontend &m_frontend;
    std::unique_ptr<PortEnumerator> m_enumerator;
    QString m_serverBase;
    QString m_programPath;
    bool m_inTick = false;
    int m_operations = 0;
    friend class OperationGuard;

    std::unique_ptr<SerialTransport> hComPort;
    QString ComPortName;
    bool Connected = false;
    DeviceIdentity Identity;
    QString UpdateUrl;
};

// Whether a port name can be opened at all: not empty, no zero character,
// and within the system's path length limit.
bool isUsablePortName(const QString &name);

} // namespace corvane
