// The set-up every fuzz target shares: the one application object, then the
// target's own preparation.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int count = *argc;
    static QCoreApplication app(count, *argv);
    corvane::fuzz::prepare();
    return 0;
}

// A target without set-up of its own.
__attribute__((weak)) void corvane::fuzz::prepare() {}
