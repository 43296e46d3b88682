#include "platform/registry/store/StorePlace.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registry
{
std::string StorePath()
{
    // Relative values of XDG_CONFIG_HOME are to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/')
        base = config;
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
        {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
        }
        if (home[0] == '\0')
            return {};
        base = std::string(home) + "/.config";
    }
    return base + "/pelto/registry.db";
}

void MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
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
