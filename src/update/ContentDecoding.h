#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// Undoes a content coding of an answer: gzip and x-gzip (every member of a
// multi-member body, in turn) and deflate (zlib or raw); identity or none
// leaves the body as it is. Any other coding, a stream without its end,
// bytes after the last gzip member, or a result above maxBytes is an error.
bool decodeContent(const QByteArray &coding, const QByteArray &body, qint64 maxBytes, QByteArray &out,
                   QString &error, bool *overCap = nullptr);

} // namespace corvane
