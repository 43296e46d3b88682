// The names of a registry path.
#pragma once

#include "platform/core/Types.h"
#include "platform/registry/store/Internal.h"

#include <string_view>
#include <vector>

namespace registry
{
// Splits `path` at its backslashes into `names`, trailing backslashes ignored; a null path
// has none. A leading backslash or an empty name inside is refused (false).
bool SplitPath(LPCSTR path, std::vector<std::string_view>& names);
} // namespace registry
