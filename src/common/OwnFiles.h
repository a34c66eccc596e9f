#pragma once

#include <QString>

namespace corvane {

// The program's state folder: $XDG_STATE_HOME/MirevaCorvane, by default
// ~/.local/state/MirevaCorvane. The history of writes and what the report
// needs of the last run live there.
QString stateFolder();

// Makes `path` and the folders above it that are missing, each readable by
// the user alone (0700). False with the system's reason when it cannot.
bool makeOwnFolder(const QString &path, QString &why);

// Opens a file of the user's own for writing (`flags`: O_APPEND or O_TRUNC,
// O_RDWR to read it too; O_CREAT is added), as the history and the trace are: never through a
// symbolic link (whoever planted it chose the target), only a regular file
// that belongs to the user, left readable by the user alone (0600) also
// when it was not. The descriptor, or -1 with the reason in `why`.
int openOwnFile(const QString &path, int flags, QString &why);

// The system's words for an errno value.
QString errnoText(int error);

// Writes all of `size` bytes, going on after a short write or a signal.
bool writeAllTo(int fd, const char *data, qint64 size);

} // namespace corvane
