#pragma once

#include <string>

namespace services::common {

// Tells whoever started a service program that it listens: writes "<process id> <port>\n" to
// the file, whole or not at all (a temporary file renamed into place), once the port is bound.
// A run command that waits for the file knows the port is this process's, not another
// program's that was there first. False when the file cannot be written.
//
// The temporary file beside it has a name of this process's own (its id and a random part) and
// is created afresh, never opened through a symbolic link or as a file that was already there:
// whatever someone planted under a temporary name beforehand is neither written through nor
// truncated. The rename replaces a link planted at the file's own name, not what it points to.
bool writeReadyFile(const std::string& path, int port);

}  // namespace services::common
