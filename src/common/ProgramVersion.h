#pragma once

#include <QString>

namespace corvane {

struct ProgramVersion
{
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};

// Reads the version embedded in a program file (the ".corvane_version"
// section of an ELF file). Returns false, leaving `version` untouched, for a
// missing file or one that carries no version.
bool GetProgramVersion(const QString &path, ProgramVersion &version);

// The same reader over file contents, for tests and fuzzing.
bool parseProgramVersion(const QByteArray &file, ProgramVersion &version);

QString formatProgramVersion(const ProgramVersion &version);

} // namespace corvane
