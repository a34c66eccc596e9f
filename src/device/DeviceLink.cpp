#include "device/DeviceLink.h"

#include "common/Frontend.h"
#include "common/ProgramVersion.h"
#include "common/Settings.h"
#include "device/DevicePacket.h"
#include "device/DeviceProtocol.h"
#include "device/OperationGuard.h"

#include <QFile>
#include <QScopeGuard>

#include <array>
#include <climits>

using namespace Qt::StringLiterals;

namespace corvane {

DeviceLink::DeviceLink(Frontend &frontend, std::unique_ptr<PortEnumerator> enumerator,
                       std::unique_ptr<SerialTransport> transport, QString serverBase,
                       QString programPath, QObject *parent)
    : QObject(parent)
    , m_frontend(frontend)
    , m_enumerator(std::move(enumerator))
    , m_serverBase(std::move(serverBase))
    , m_programPath(std::move(programPath))
    , hComPort(std::move(transport))
{
    Q_ASSERT(m_enumerator && hComPort);
}

DeviceLink::~DeviceLink() = default;

bool isUsablePortName(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(u'\0')))
        return false;
    return QFile::encodeName(name).size() < PATH_MAX;
}

bool DeviceLink::FindDevicePort()
{
    ComPortName.clear();
    const auto found = selectDetectorPort(m_enumerator->enumerate());
    if (!found)
        return false;
    ComPortName = found->portPath;
    return true;
}

bool DeviceLink::IsDevicePresent() const
{
    return selectDetectorPort(m_enumerator->enumerate()).has_value();
}

bool DeviceLink::OpenComPort()
{
    hComPort->close();
    // A name the system cannot take as a path fails like a port that is not there.
    if (!isUsablePortName(ComPortName) || !hComPort->open(ComPortName)) {
        hComPort->close();
        m_frontend.messageBox(u"Невозможно подключиться к COM порту."_s, u"Ошибка"_s,
                              Frontend::Icon::Error);
        return false;
    }
    return true;
}

void DeviceLink::ConfigureComPort()
{
    // As on the detector's own driver, a port that refuses a setting is still
    // used; the exchange that follows shows whether it works.
    (void)hComPort->configure();
}

bool DeviceLink::IdentifyDevice()
{
    const DevicePacket request = makeInfoRequest();
    std::array<char, proto::kFrameSize> answer{};

    if (!OpenComPort()) {
        m_frontend.setStatus(u"Сбой в подключении к устройству"_s);
        return false;
    }
    ConfigureComPort();
    if (!hComPort->writeFrame(request.data(), request.size()))
        return false;
    const qint64 got = hComPort->read(answer.data(), proto::kInfoAnswerSize, kReadTimeoutMs);
    if (got < proto::kInfoAnswerSize)
        return false;
    auto decoded = decodeInfoAnswer(QByteArrayView(answer.data(), proto::kInfoAnswerSize));
    if (!decoded)
        return false;

    ProgramVersion version;
    (void)GetProgramVersion(m_programPath, version);
    decoded->display.programVersion = formatProgramVersion(version);

    Identity = decoded->identity;
    UpdateUrl = updateUrlFor(m_serverBase);
    Q_EMIT identified(Identity, decoded->display);
    return true;
}

OperationGuard::OperationGuard(DeviceLink &link)
    : m_link(link)
{
    ++m_link.m_operations;
}

OperationGuard::~OperationGuard()
{
    --m_link.m_operations;
}

void DeviceLink::watchTick()
{
    // A tick can arrive while an earlier one waits in its message box; that
    // one is still deciding, so a second would only pile up boxes.
    if (m_inTick)
        return;
    m_inTick = true;
    const auto leave = qScopeGuard([this] { m_inTick = false; });

    if (!IsDevicePresent()) {
        m_frontend.setStatus(u"Устройство не подключено"_s);
        Q_EMIT contentControlsEnabled(false);
        Connected = false;
        return;
    }
    // The port belongs to the running operation: identification waits
    // until it has ended.
    if (Connected || operationRunning())
        return;
    if (FindDevicePort() && IdentifyDevice()) {
        m_frontend.setStatus(u"Устройство подключено"_s);
        Q_EMIT contentControlsEnabled(true);
        Connected = true;
    }
}

} // namespace corvane
