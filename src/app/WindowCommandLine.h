#pragma once

#include <optional>

namespace corvane {

// The window takes no arguments, but answers --help and --version as any
// program on the system does (the manual page is made from them), without
// needing a display. Returns the exit code when one of them was asked for
// and answered; any other argument is ignored, as before.
std::optional<int> answerInformationRequest(int argc, char **argv);

} // namespace corvane
