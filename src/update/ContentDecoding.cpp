#include "update/ContentDecoding.h"

#include "common/AppTexts.h"

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace corvane {

bool decodeContent(const QByteArray &coding, const QByteArray &body, qint64 maxBytes, QByteArray &out,
                   QString &error, bool *overCap)
{
    if (overCap)
        *overCap = false;
    const QByteArray name = coding.trimmed().toLower();
    if (name.isEmpty() || name == "identity") {
        out = body;
        return true;
    }
    int windowBits = 0;
    const bool gzip = name == "gzip" || name == "x-gzip";
    if (gzip) {
        windowBits = 16 + MAX_WBITS;
    } else if (name == "deflate") {
        // Servers send either the zlib format the name stands for or a bare
        // deflate stream; the zlib header tells them apart.
        const bool zlibHeader = body.size() >= 2 && (static_cast<unsigned char>(body.at(0)) & 0x0F) == 8
            && ((static_cast<unsigned char>(body.at(0)) << 8) | static_cast<unsigned char>(body.at(1))) % 31 == 0;
        windowBits = zlibHeader ? MAX_WBITS : -MAX_WBITS;
    } else {
        error = UpdateTexts::tr("Сервер прислал ответ в неизвестном сжатии «%1».").arg(QString::fromLatin1(coding));
        return false;
    }

    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        error = UpdateTexts::tr("Не удалось распаковать ответ сервера.");
        return false;
    }
    out.clear();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = uInt(body.size());
    char chunk[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        if (maxBytes >= 0 && out.size() > maxBytes) {
            inflateEnd(&stream);
            out.clear();
            error = UpdateTexts::tr("Ответ сервера больше допустимых %1 байт.").arg(maxBytes);
            if (overCap)
                *overCap = true;
            return false;
        }
        if (rc == Z_STREAM_END && gzip && stream.avail_in > 0) {
            // A gzip body may hold several members back to back (RFC 1952),
            // each decoded in turn; whatever follows the last one must be
            // another member too, so junk fails its header check.
            inflateReset(&stream);
            rc = Z_OK;
            continue;
        }
        if (rc == Z_BUF_ERROR) // no progress possible: the input ran out before the end
            break;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        out.clear();
        error = rc == Z_DATA_ERROR || rc == Z_NEED_DICT ? UpdateTexts::tr("Сжатый ответ сервера повреждён.")
                                                        : UpdateTexts::tr("Сжатый ответ сервера оборван.");
        return false;
    }
    return true;
}

} // namespace corvane
