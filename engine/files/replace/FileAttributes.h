// FileAttributes: what a file that takes another's place keeps of it besides its content.
#pragma once

#include "engine/files/replace/Internal.h"

#include <string>
#include <sys/stat.h>

// The bits a new file that takes `old`'s place is made with, before its group is known: the old
// file's owner's, and for its group and others only what the old file gave both, so that until
// TakeAttributes has set its group and bits no one may open it who could not open the old file.
mode_t ScratchMode(const struct stat& old);

// Gives the open file `fd` the owner and group of the file `old` at `oldPath` where this
// process may set them (root keeps both, a member of the group keeps the group), its user
// attributes (user.*) and its ACL, and its permission bits; a set-user-ID or set-group-ID bit
// never passes. Where the group cannot be kept, the group the file has gets what others get,
// in the bits and in the ACL's entry for the group. An ACL that cannot be set (a full disk)
// leaves the new file none, with the bits ScratchMode gives. Best effort otherwise: what cannot
// be set is left as the new file has it, as careful editors do.
void TakeAttributes(int fd, const std::string& oldPath, const struct stat& old);
