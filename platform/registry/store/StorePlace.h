// Where the store file lives, and why it cannot be written there.
#pragma once

#include "platform/registry/store/Internal.h"

#include <string>

namespace registry
{
// The store's file, or "" for a user without a home: no store is then better than one in a
// folder of the file system's root.
std::string StorePath();

// Creates the missing folders of `folder` for the owner alone: the store names the user's
// devices. Folders that exist are left as they are.
void MakeFolders(const std::string& folder);

// Why `file` cannot be written: the file itself or, when it is missing, the nearest folder
// above it that exists.
int WhyUnwritable(const std::string& file);
} // namespace registry
