// Compiled into every program file: the version that GetProgramVersion reads
// back from the file on disk, as the version resource of a Windows program is.
#include "ProgramVersionConfig.h"

#include <cstdint>

namespace {

struct EmbeddedVersion
{
    char magic[8];
    std::uint16_t major, minor, release, build;
};

[[gnu::used, gnu::section(".corvane_version")]] const EmbeddedVersion kEmbeddedVersion = {
    {'C', 'V', 'V', 'E', 'R', 'S', '1', '\0'},
    CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH, CORVANE_VERSION_TWEAK};

} // namespace
