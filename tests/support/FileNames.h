// The names in a folder, sorted; none for a folder that is not there.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures
{
inline std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace fixtures
