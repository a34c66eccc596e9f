#pragma once

// What every fuzz target shares: the one application object, a scratch folder
// for the parsers that read files, and a check that turns a broken promise
// of the code under test into a crash libFuzzer reports.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::fuzz {

// What a target sets up once, after the application object is made and
// before the first input (FuzzMain.cpp); nothing unless the target says.
void prepare();

// A folder of this process's own, removed when it ends normally.
inline QString scratchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/corvane-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "fuzz: no scratch folder\n");
        std::abort();
    }
    return dir.path();
}

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Input bytes as UTF-16 code units (little-endian pairs; an odd last byte is
// dropped), so every QString, lone surrogates included, can be reached.
inline QString utf16Of(const std::uint8_t *data, std::size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text;
}

[[noreturn]] inline void broken(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz: %s:%d: broken: %s\n", file, line, what);
    std::abort();
}

} // namespace corvane::fuzz

#define FUZZ_CHECK(condition)                                                                                         \
    do {                                                                                                              \
        if (!(condition))                                                                                             \
            ::corvane::fuzz::broken(#condition, __FILE__, __LINE__);                                                  \
    } while (false)
