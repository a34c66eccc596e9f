#pragma once

#include "device/DeviceProtocol.h"

#include <QByteArray>
#include <QList>

namespace corvane::test {

// The "info" request as it goes on the wire: the four letters and 60 zero
// bytes, built by hand.
inline QByteArray infoRequest()
{
    QByteArray frame(proto::kFrameSize, '\0');
    frame.replace(0, 4, QByteArray("info", 4));
    return frame;
}

// The detector's answer to "info", field by field as it goes on the wire:
// the model (two bytes, high first), the serial (twelve bytes, a text up to
// its first zero byte), a byte nobody reads, the database's day, month and
// year since 2000, the firmware's four characters, the board's major and
// minor number. Built here by hand, apart from the program's decoder and the
// simulator's encoder. Unless told otherwise: a Pro (model 3), serial
// SERIAL000001, database 15.12.2015, firmware 01.05, board 1.2.
class InfoAnswer
{
public:
    InfoAnswer &model(int code)
    {
        m_model = code;
        return *this;
    }
    // A serial or firmware of another width is cut or filled with zero bytes.
    InfoAnswer &serial(const QByteArray &bytes)
    {
        m_serial = bytes;
        return *this;
    }
    InfoAnswer &byte14(int value)
    {
        m_byte14 = value;
        return *this;
    }
    InfoAnswer &database(int day, int month, int yearSince2000)
    {
        m_database = {day, month, yearSince2000};
        return *this;
    }
    InfoAnswer &firmware(const QByteArray &bytes)
    {
        m_firmware = bytes;
        return *this;
    }
    InfoAnswer &plate(int major, int minor)
    {
        m_plate = {major, minor};
        return *this;
    }

    QByteArray bytes() const
    {
        QByteArray out;
        out.reserve(proto::kInfoAnswerSize);
        out.append(char((m_model >> 8) & 0xFF)).append(char(m_model & 0xFF));
        out.append(m_serial.leftJustified(12, '\0', true));
        out.append(char(m_byte14));
        for (const int b : m_database)
            out.append(char(b));
        out.append(m_firmware.leftJustified(4, '\0', true));
        for (const int b : m_plate)
            out.append(char(b));
        return out;
    }

private:
    int m_model = 3;
    QByteArray m_serial = "SERIAL000001";
    int m_byte14 = 0;
    QList<int> m_database{15, 12, 15};
    QByteArray m_firmware = "0105";
    QList<int> m_plate{1, 2};
};

} // namespace corvane::test
