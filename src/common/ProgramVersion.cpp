/*
 * Finds the version stored inside a 64-bit little-endian ELF program by walking its section table,
 * without running the program. GetProgramVersion maps the file and hands the bytes to
 * parseProgramVersion, which locates the table of section names, then the section itself, and
 * checks its magic before taking the numbers. Headers and version data are copied out through
 * readAt, so a truncated file ends in false.
 */
#include "common/ProgramVersion.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <elf.h>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr char kSectionName[] = ".corvane_version";
constexpr char kMagic[8] = {'C', 'V', 'V', 'E', 'R', 'S', '1', '\0'};

template<typename T>
bool readAt(const QByteArray &file, quint64 offset, T &out)
{
    // The offset is compared first so that the subtraction cannot wrap: with 100 bytes and offset
    // 90, 10 remain, too few for a 64-byte header.
    if (offset > quint64(file.size()) || quint64(file.size()) - offset < sizeof(T))
        return false;
    std::memcpy(&out, file.constData() + offset, sizeof(T));
    return true;
}

} // namespace

bool parseProgramVersion(const QByteArray &file, ProgramVersion &version)
{
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return false;

    Elf64_Shdr names;
    if (!readAt(file, header.e_shoff + quint64(header.e_shstrndx) * sizeof(Elf64_Shdr), names))
        return false;

    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), section))
            return false;
        const quint64 nameOffset = quint64(names.sh_offset) + section.sh_name;
        if (section.sh_name >= names.sh_size || nameOffset >= quint64(file.size()))
            continue;
        const quint64 room = quint64(file.size()) - nameOffset;
        // The comparison takes in the closing NUL, 17 bytes in all, so a longer name that merely
        // starts the same does not match.
        if (room < sizeof(kSectionName)
            || std::memcmp(file.constData() + nameOffset, kSectionName, sizeof(kSectionName)) != 0)
            continue;

        struct {
            char magic[8];
            quint16 numbers[4];
        } embedded;
        // The first section of that name decides: if its contents do not fit, the search ends
        // there.
        if (section.sh_type != SHT_PROGBITS || section.sh_size < sizeof(embedded)
            || !readAt(file, section.sh_offset, embedded)
            || std::memcmp(embedded.magic, kMagic, sizeof(kMagic)) != 0)
            return false;
        version = {embedded.numbers[0], embedded.numbers[1], embedded.numbers[2], embedded.numbers[3]};
        return true;
    }
    return false;
}

bool GetProgramVersion(const QString &path, ProgramVersion &version)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Map rather than read: a sanitizer build of the program is tens of megabytes.
    const qint64 size = file.size();
    uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return parseProgramVersion(file.readAll(), version);
    // The array only points into the mapping, so unmap has to wait until parsing is over; the
    // numbers are copied out by then.
    const bool ok = parseProgramVersion(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), version);
    file.unmap(data);
    return ok;
}

QString formatProgramVersion(const ProgramVersion &v)
{
    return u"%1.%2.%3.%4"_s.arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

} // namespace corvane
