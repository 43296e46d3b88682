// FollowLinks: the file that a save to a path writes, once the symbolic links that the path
// ends in are followed.
#pragma once

#include "engine/files/replace/Internal.h"

#include <string>

// Follows the link that `path` ends in, and the link that one names, and so on, one step at
// a time, so that the save knows the name and folder of the file it replaces or makes:
// `file` is then a path that is no link, or one that does not exist yet (a dangling link's
// target), or one of the kernel's own links in /proc, which name an open file and no path
// (/dev/stdout of a pipe). Folders on the way are left to the kernel. False with errno set:
// ELOOP after as many links as the kernel follows, EACCES for a link that the kernel's
// protected_symlinks rule refuses to follow, whether or not this machine enforces it.
bool FollowLinks(const std::string& path, std::string& file);

// The folder part of `path`, with its final slash ("/" for the root, "" for a bare name).
std::string FolderOf(const std::string& path);
