#include "platform/registry/store/StorePlace.h"

#include "platform/core/FileHelpers.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace registry
{
std::string StorePath()
{
    const std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? std::string() : base + "/pelto/registry.db";
}

int WhyUnwritable(const std::string& file)
{
    std::filesystem::path path = file;
    while (access(path.c_str(), W_OK) != 0)
    {
        if (errno != ENOENT || !path.has_relative_path())
            return errno;
        path = path.parent_path();
    }
    if (path == file)
        path = path.parent_path();
    return access(path.c_str(), W_OK) != 0 ? errno : EACCES;
}
} // namespace registry
