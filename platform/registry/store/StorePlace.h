// Where the store file lives, and why it cannot be written there.
#pragma once

#include "platform/registry/store/Internal.h"

#include <string>

namespace registry
{
// The store's file under the user's configuration folder, or "" for a user without a home.
std::string StorePath();

// Why `file` cannot be written: the file itself or, when it is missing, the nearest folder
// above it that exists.
int WhyUnwritable(const std::string& file);
} // namespace registry
