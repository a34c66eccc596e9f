#pragma once

#include <QByteArray>

namespace corvane {

// The stored account's text codec: standard base64 with "=" padding over
// 8-bit texts. A text ends at its first zero byte, so the encoder stops
// there and the decoder never yields one.
QByteArray EncodeBase64(const QByteArray &text);
// Groups of four characters, the last one possibly shorter; "=", a missing
// character and any character outside the alphabet count as 0; a decoded
// byte is kept only when it is not zero.
QByteArray DecodeBase64(const QByteArray &text);

} // namespace corvane
