#pragma once

// The simulator's journal: one JSON object per line, flushed line by line so
// that a test can follow it while the simulator runs.

#include "TransferTracker.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace corvane::sim {

// Builds one JSON object with its keys in the order they were added (easier
// to read in a journal than the sorted keys of QJsonObject).
class JsonLine
{
public:
    JsonLine &add(const char *key, std::int64_t value);
    JsonLine &add(const char *key, bool value);
    JsonLine &add(const char *key, const QString &value);
    // A string literal would otherwise take the bool overload and write
    // true: say QStringLiteral("...").
    JsonLine &add(const char *key, const char *value) = delete;
    JsonLine &addNull(const char *key);
    // The object, without a newline.
    QByteArray text() const { return m_text + '}'; }

private:
    void key(const char *key);
    QByteArray m_text = QByteArrayLiteral("{");
};

QByteArray infoLine(bool answered, int bytes, bool paddingOk);
QByteArray unknownFrameLine(const std::uint8_t *frame);
QByteArray transferLine(const TransferReport &report);
QByteArray eventLine(const char *event, const char *detailKey = nullptr, const QString &detail = {});

class Journal
{
public:
    // An empty path keeps no journal. The file is appended to.
    bool open(const QString &path, QString *error);
    void write(const QByteArray &line);

private:
    QFile m_file;
};

} // namespace corvane::sim
