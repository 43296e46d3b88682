#include "platform/registry/store/StorePlace.h"

#include "platform/core/FileHelpers.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace registry
{
std::string StorePath()
{
    const std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? std::string() : base + "/pelto/registry.db";
}

PathTrouble MakeStoreFile(const std::string& file)
{
    struct stat status = {};
    if (stat(file.c_str(), &status) == 0)
    {
        if (S_ISDIR(status.st_mode))
            return {EISDIR, false};
        return {0, !S_ISREG(status.st_mode)};
    }
    // A folder of the path that cannot be searched is told as a file that cannot be written.
    if (errno == ELOOP || errno == ENOTDIR)
        return {errno, false};
    if (errno != ENOENT)
        return {};
    // Without O_EXCL, so that a link is followed; what another process made meanwhile is only
    // opened, and a FIFO put there meanwhile does not block.
    const int made = open(file.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (made >= 0)
    {
        close(made);
        return {};
    }
    // A missing or unwritable folder of the store's own is told by WhyUnwritable, as before;
    // a link's target is the link's trouble.
    const int error = errno;
    struct stat link = {};
    const bool isLink = lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    return {isLink ? error : 0, false};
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
