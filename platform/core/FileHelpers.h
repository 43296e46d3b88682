// The file-system helpers that the engine and the settings store share: where a user's
// folders are, making them, whether one is the user's alone, whole reads and writes, and
// making a new name durable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

struct stat;

// The user's base folder for one kind of file: `xdgVariable` (e.g. "XDG_STATE_HOME") when it
// holds an absolute path, else `homeRelative` (e.g. ".local/state") under $HOME when that is
// absolute, else under the home of the user's password entry. Relative values are ignored, as
// the XDG rules ask. Empty for a user without an absolute home anywhere: no file then is better
// than one in the working folder or the file system's root.
std::string XdgFolder(const char* xdgVariable, const char* homeRelative);

// What MakeOwnerFolders and OpenUsersFolder found.
enum class FolderResult
{
    Ready,          // the folder is there (and open, for OpenUsersFolder)
    NotUsersAlone,  // another user owns it or may write in it
    InOthersFolder, // it is missing, and the folder it would be made in is not the user's
    Failed          // errno says why
};

// Creates `folder` and the missing folders above it for the owner alone (0700), as `mkdir -p`
// does, each only inside a folder the effective user owns: a program started as root with a
// user's HOME must not leave root's folders in that home, where the user's own programs could
// then keep nothing. Folders that exist are left as they are. With InOthersFolder, `notMade`
// (when given) is the first folder that could not be made.
FolderResult MakeOwnerFolders(const std::string& folder, std::string* notMade = nullptr);

// Whether the file or folder open at `fd` is the user's alone: the effective user owns it,
// and neither its group nor others may write it. False with errno set when it cannot be
// looked at.
bool IsUsersAlone(int fd);

// Opens the folder `folder`, made first where it is missing (MakeOwnerFolders), as `fd` when it
// is the user's alone (links on the way are followed; what they lead to is judged), so that
// what is kept in it is the user's to read and change alone. `fd` is an O_PATH descriptor, for
// the *at calls: a folder the user may not read is judged all the same.
FolderResult OpenUsersFolder(const std::string& folder, int& fd, std::string* notMade = nullptr);

// Whether two looks at a file (stat, fstat) saw the same file.
bool SameFile(const struct stat& a, const struct stat& b);

// Reads exactly `bytes` at `offset`, again after a signal. False with errno set on an error,
// and with EIO when the file ends first.
bool ReadFully(int fd, void* data, std::size_t bytes, off_t offset);

// Writes all `bytes`, at `offset` when one is given and at the file's position otherwise (a
// FIFO or a device cannot seek), again after a signal. False with errno set on an error, and
// with EIO when the file takes nothing more.
bool WriteFully(int fd, const void* data, std::size_t bytes,
                std::optional<off_t> offset = std::nullopt);

// Makes a name made or changed in `folder` durable: the folder itself is synced. Best effort:
// by then the file is in place, so a folder that cannot be opened or synced is left.
void SyncFolder(const std::string& folder);
