#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace corvane {

// What writeWholeFile does when the target name is taken already.
enum class WholeFileExisting {
    Replace, // the new file takes the name (a symbolic link there is replaced, its target never written)
    Keep,    // the file found there stays; nothing is written
};

enum class WholeFileOutcome {
    Written,
    Kept, // WholeFileExisting::Keep and the name was taken (perhaps by another run just now)
    Failed,
};

// The system calls that make the new file lasting and give it its name.
// Tests put recorders here: a sync left out or made too late changes
// nothing a reader sees until the machine loses power.
struct WholeFileCalls
{
    std::function<int(int fd)> sync;                               // fsync
    std::function<int(const char *from, const char *to)> rename;   // rename
    std::function<int(const char *from, const char *to)> link;     // link

    // The system's own.
    static const WholeFileCalls &system();
};

// Writes a file whole or not at all: the bytes go to a temporary file of a
// unique name beside the target, are synced, and the file then takes the
// target's name in one step (rename, or link when an existing file is kept);
// the folder is synced after. A reader, a crash or another run never sees
// a half-written or empty file, and two writers never touch each other's
// temporary. `mode` is the new file's permission bits. On failure `why`
// holds the system's reason and no temporary is left behind.
WholeFileOutcome writeWholeFile(const QString &path, const QByteArray &bytes, mode_t mode, WholeFileExisting existing,
                                QString &why, const WholeFileCalls &calls = WholeFileCalls::system());

} // namespace corvane
