// FollowLinks: the file that a save to a path writes, once the symbolic links on the path are
// followed.
#pragma once

#include "engine/files/replace/Internal.h"

#include <string>

// What a path leads to, one name at a time.
struct FollowedPath
{
    // A path in which no name is a link, up to the first name that does not exist yet (a
    // dangling link's target, or a missing folder, which the save then meets), or up to one of
    // the kernel's own links in /proc, which name an open file and no path (/dev/stdout of a
    // pipe): then `kernelLink`, and the rest is left for the kernel to follow.
    std::string file;
    bool kernelLink = false;
};

// Follows every symbolic link of `path`, the folders' on the way and the one it ends in, one
// step at a time, as the kernel would, and judges each by the kernel's protected_symlinks
// rule whether or not this machine enforces it. False with errno set: ELOOP after as many
// links as the kernel follows, EACCES for a link that the rule refuses to follow, or the
// reason a name on the way cannot be looked at.
bool FollowLinks(const std::string& path, FollowedPath& followed);

// The folder part of `path`, with its final slash ("/" for the root, "" for a bare name).
std::string FolderOf(const std::string& path);
