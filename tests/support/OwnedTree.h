// What stands under a folder and whose it is, for tests that a process made nothing of its own
// in another user's folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fixtures
{
// Every entry under `folder` (not following links), as its path relative to `folder` with
// its owner, sorted by path.
inline std::vector<std::pair<std::string, uid_t>> OwnedTree(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, uid_t>> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        struct stat info
        {
        };
        if (lstat(entry.path().c_str(), &info) == 0)
            tree.emplace_back(entry.path().lexically_relative(folder).string(), info.st_uid);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}
} // namespace fixtures
