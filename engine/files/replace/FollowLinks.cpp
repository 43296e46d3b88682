#include "engine/files/replace/FollowLinks.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace
{
// What the kernel follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// A link that another user planted in a sticky folder that everyone may write (a shared
// temporary folder) could point a save at any file of ours: the kernel refuses to follow it
// unless the follower or the folder's owner owns the link.
bool Planted(const struct stat& link, const struct stat& folder)
{
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) == shared && link.st_uid != geteuid() &&
           link.st_uid != folder.st_uid;
}

bool ReadLink(const std::string& path, std::string& content)
{
    std::vector<char> buffer(256);
    for (;;)
    {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (std::size_t(length) < buffer.size())
        {
            content.assign(buffer.data(), std::size_t(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}
} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool FollowLinks(const std::string& path, std::string& file)
{
    file = path;
    for (int followed = 0;; ++followed)
    {
        struct stat link
        {
        };
        // A path that is missing is the file to make; a folder on the way that is missing
        // is told when the file is made there.
        if (lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        const std::string folder = FolderOf(file);
        const std::string folderPath = folder.empty() ? "." : folder;
        struct statfs system
        {
        };
        if (statfs(folderPath.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC)
            return true;
        struct stat parent
        {
        };
        if (stat(folderPath.c_str(), &parent) != 0)
            return false;
        if (Planted(link, parent))
        {
            errno = EACCES;
            return false;
        }
        if (followed == kMostLinks)
        {
            errno = ELOOP;
            return false;
        }
        std::string content;
        if (!ReadLink(file, content))
            return false;
        file = !content.empty() && content[0] == '/' ? content : folder + content;
    }
}
