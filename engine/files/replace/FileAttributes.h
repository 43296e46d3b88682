// FileAttributes: what a file that takes another's place keeps of it besides its content.
#pragma once

#include "engine/files/replace/Internal.h"

#include <string>
#include <sys/stat.h>

// Gives the open file `fd` the owner and group of the file `old` at `oldPath` where this
// process may set them (root keeps both, a member of the group keeps the group), its
// extended attributes (its ACL among them) and its permission bits; a set-user-ID or
// set-group-ID bit never passes. Best effort: what cannot be set is left as the new file has
// it, as careful editors do.
void TakeAttributes(int fd, const std::string& oldPath, const struct stat& old);
