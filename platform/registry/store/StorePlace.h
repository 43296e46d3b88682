// Where the store file lives, what stands there, and why it cannot be written there.
#pragma once

#include "platform/registry/store/Internal.h"

#include <string>

namespace registry
{
// The store's file under the user's configuration folder, or "" for a user without a home.
std::string StorePath();

// What stands at the store's path where it keeps SQLite from using it as a file.
struct PathTrouble
{
    // The system's error for the path, else 0.
    int systemError = 0;
    bool notRegularFile = false;
    bool Any() const { return systemError != 0 || notRegularFile; }
};

// Makes the store's file for the owner alone where nothing stands at `file`, or where a link
// names a file that does not exist yet (as the kernel follows it). Tells what stands there
// when it is no regular file: SQLite would wait on a FIFO's open, and would report a folder
// or a link to nowhere as a refusal to write.
PathTrouble MakeStoreFile(const std::string& file);

// Why `file` cannot be written: the file itself or, when it is missing, the nearest folder
// above it that exists.
int WhyUnwritable(const std::string& file);
} // namespace registry
