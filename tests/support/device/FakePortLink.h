#pragma once

#include "device/DeviceLink.h"
#include "device/FakeSerialTransport.h"
#include "device/PortDiscovery.h"

#include "InfoAnswer.h"

#include <QCoreApplication>

#include <memory>

namespace corvane {

// A link whose one port is `port` (the link owns it): the port is "present"
// at this program's own file, which always exists, so FindDevicePort()
// finds it and every byte goes to the fake.
class FakePortLink : public DeviceLink
{
public:
    FakePortLink(Frontend &frontend, FakeSerialTransport *port, const QString &serverBase)
        : DeviceLink(frontend, std::make_unique<ConfiguredPortEnumerator>(QCoreApplication::applicationFilePath()),
                     std::unique_ptr<SerialTransport>(port), serverBase, QString())
        , m_port(port)
    {
        // A detector that never confirms is given a second here, not its
        // whole time.
        setConfirmTimeLimit(kFakeConfirmMs);
    }
    static constexpr int kFakeConfirmMs = 1000;

    // The port found and a detector on it that answers every "info" request
    // with `answer`, identified: the state an operation starts from, and
    // the one detector its writes go to.
    bool detectorIdentified(const QByteArray &answer = test::InfoAnswer().bytes())
    {
        m_port->answerEveryInfo(answer);
        return FindDevicePort() && IdentifyDevice();
    }

private:
    FakeSerialTransport *m_port;
};

} // namespace corvane
