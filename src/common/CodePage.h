#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The 8-bit code page (windows-1251) used wherever 8-bit text meets Unicode:
// texts for the detector, the server and the stored account.
QString fromCp1251(const QByteArray &bytes);
// Characters that windows-1251 cannot hold become '?'.
QByteArray toCp1251(const QString &text);

} // namespace corvane
