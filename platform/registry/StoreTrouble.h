// RegStoreTrouble: what lay behind the last failure of the store, beyond the status the
// registry calls return, so that a user can be told the real reason.
#pragma once

#include <string>

// The names registry.db.damaged-1 to -N that a damaged store may be set aside under.
constexpr int kRegSetAsideNames = 999;

struct RegStoreTrouble
{
    // The system's error where the file system caused the failure, else 0.
    int systemError = 0;
    // The file or folder that caused the failure, when one did: the store's file, its log
    // (-wal) or index (-shm), or the folder that holds them or that refused to be written;
    // else empty.
    std::string path;
    // What stands at `path` is neither a regular file nor a link to one: a FIFO, a device, a
    // socket.
    bool notRegularFile = false;
    // The file at `path` is damaged and could not be set aside; `systemError` tells why
    // (EEXIST: every name for a set-aside copy is taken).
    bool setAsideFailed = false;
    // The folder at `path`, where the store's file is or would be made, is not the user's
    // alone: another user owns it or may write in it, or owns the folder it would be made in.
    bool notUsersAlone = false;
    // The folder at `path` is missing and cannot be made: the folder above it is not the
    // user's.
    bool inOthersFolder = false;
    // The store's log or index at `path` is a symbolic link, which SQLite does not follow.
    bool link = false;
};
