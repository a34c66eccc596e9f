#pragma once

// What the device link's tests share: the texts it shows, the ports it is
// offered, the detector's request and answers, and the link over a fake
// transport with what it reported.

#include "device/DeviceLink.h"
#include "device/DevicePacket.h"
#include "device/FakeSerialTransport.h"

#include "InfoAnswer.h"
#include "RecordingFrontend.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvane::test {

using namespace Qt::StringLiterals;

inline const QString kNotConnected = u"Устройство не подключено"_s;
inline const QString kConnected = u"Устройство подключено"_s;
inline const QString kLinkFailed = u"Сбой в подключении к устройству"_s;
inline const RecordingFrontend::Box kOpenFailedBox{u"Невозможно подключиться к COM порту."_s, u"Ошибка"_s,
                                            Frontend::Icon::Error};
inline const QString kUpdateUrl = u"http://updates.test/lib/update_base/index.php"_s;

inline const PortRecord kDetector{u"USB\\VID_0483&PID_5740&REV_0200"_s, u"/dev/ttyACM1"_s};
inline const PortRecord kOther{u"USB\\VID_1A86&PID_7523&REV_0264"_s, u"/dev/ttyUSB0"_s};

// A Pro (model 3), serial "SERIAL000001", database 15.12.2015, firmware 01.05, board 1.2.
inline QByteArray answerPro()
{
    return InfoAnswer().bytes();
}
// A Nord (model 4), database 5.3.2016, firmware 02.00, board 2.0.
inline QByteArray answerNord()
{
    return InfoAnswer().model(4).serial("NORD00000007").database(5, 3, 16).firmware("0200").plate(2, 0).bytes();
}

class ListEnumerator : public PortEnumerator
{
public:
    QList<PortRecord> records;
    QList<PortRecord> enumerate() const override { return records; }
};

// The test binary carries the project's version, as the program file does.
inline QString thisProgram()
{
    return QCoreApplication::applicationFilePath();
}

class DeviceLinkTest : public ::testing::Test
{
protected:
    explicit DeviceLinkTest(QString programPath = thisProgram())
        : link(frontend, std::unique_ptr<PortEnumerator>(ports), std::unique_ptr<SerialTransport>(fake),
               u"http://updates.test/"_s, std::move(programPath))
    {
        QObject::connect(&link, &DeviceLink::identified, &link,
                         [this](const DeviceIdentity &identity, const IdentityDisplay &display) {
                             identified.append({identity, display});
                         });
        QObject::connect(&link, &DeviceLink::contentControlsEnabled, &link,
                         [this](bool enabled) { controls.append(enabled); });
    }

    // First contact: the detector is asked twice and must say the same.
    bool identifyAsPro()
    {
        fake->queueAnswer(answerPro());
        fake->queueAnswer(answerPro());
        return link.IdentifyDevice();
    }

    RecordingFrontend frontend;
    ListEnumerator *ports = new ListEnumerator;
    FakeSerialTransport *fake = new FakeSerialTransport;
    DeviceLink link;
    QList<std::pair<DeviceIdentity, IdentityDisplay>> identified;
    QList<bool> controls;
};

} // namespace corvane::test
