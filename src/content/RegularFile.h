#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace corvane {

enum class FileRead {
    Read,       // `content` holds the file's first bytes, at most `limit`
    NotRegular, // a FIFO, a device, a folder ...: nothing was read; `error` says so
    Failed,     // could not be opened or read; `error` says why
};

// Reads at most `limit` bytes of a regular file. The file is opened without
// waiting and checked on the open descriptor, so a FIFO or a device put at
// the path can never hold the caller, and a huge file costs no more than the
// limit.
FileRead readRegularFile(const QString &path, qint64 limit, QByteArray &content, QString &error);

// The same, handing the file to `consume` piece by piece (each at most
// 64 KiB, in order) instead of holding it: a reader that keeps only what it
// needs reads a file of any size in bounded memory. After a failure the
// pieces already handed over stand; the caller drops what it made of them.
FileRead readRegularFileChunks(const QString &path, qint64 limit, const std::function<void(QByteArrayView)> &consume,
                               QString &error);

} // namespace corvane
