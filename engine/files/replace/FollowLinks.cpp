#include "engine/files/replace/FollowLinks.h"

#include <algorithm>
#include <cerrno>
#include <deque>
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
// temporary folder) could point a save at any file or folder of ours: the kernel refuses to
// follow it unless the follower or the folder's owner owns the link.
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

// Puts the names of `path` in front of `names`, in their order, leaving out empty ones and ".".
void PushNames(const std::string& path, std::deque<std::string>& names)
{
    std::deque<std::string> found;
    for (std::size_t at = 0; at <= path.size();)
    {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        if (!name.empty() && name != ".")
            found.push_back(name);
        at = end + 1;
    }
    names.insert(names.begin(), found.begin(), found.end());
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `path` with `names` after it, as given.
std::string WithRest(std::string path, const std::deque<std::string>& names)
{
    for (const std::string& name : names)
        path = Join(path, name);
    return path;
}

// The folder above `path`, which holds no link: its last name taken away.
std::string Parent(const std::string& path)
{
    if (path == "/")
        return path;
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (path.empty() || last == "..")
        return Join(path, "..");
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool FollowLinks(const std::string& path, FollowedPath& followed)
{
    followed = {};
    if (path.empty())
    {
        errno = ENOENT;
        return false;
    }
    std::string resolved = path[0] == '/' ? "/" : "";
    std::deque<std::string> names;
    PushNames(path, names);
    // A path that ends in a slash names a folder, which the save refuses.
    const std::string ending = path.back() == '/' ? "/" : "";
    int links = 0;
    while (!names.empty())
    {
        const std::string name = names.front();
        names.pop_front();
        if (name == "..")
        {
            resolved = Parent(resolved);
            continue;
        }
        const std::string candidate = Join(resolved, name);
        struct stat entry
        {
        };
        if (lstat(candidate.c_str(), &entry) != 0)
        {
            // A name that is missing is the file to make, or a missing folder that the save
            // tells when it makes the file there.
            if (errno != ENOENT && errno != ENOTDIR)
                return false;
            followed.file = WithRest(candidate, names) + ending;
            return true;
        }
        if (!S_ISLNK(entry.st_mode))
        {
            resolved = candidate;
            // A file with names after it: the kernel tells that it is no folder.
            if (!S_ISDIR(entry.st_mode) && !names.empty())
            {
                followed.file = WithRest(resolved, names) + ending;
                return true;
            }
            continue;
        }
        const std::string folder = resolved.empty() ? "." : resolved;
        struct statfs system
        {
        };
        if (statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC)
        {
            followed.file = WithRest(candidate, names) + ending;
            followed.kernelLink = true;
            return true;
        }
        struct stat parent
        {
        };
        if (stat(folder.c_str(), &parent) != 0)
            return false;
        if (Planted(entry, parent))
        {
            errno = EACCES;
            return false;
        }
        if (++links > kMostLinks)
        {
            errno = ELOOP;
            return false;
        }
        std::string content;
        if (!ReadLink(candidate, content))
            return false;
        // An absolute target starts again from the root.
        if (!content.empty() && content[0] == '/')
            resolved.assign(1, '/');
        PushNames(content, names);
    }
    followed.file = (resolved.empty() ? "." : resolved) + ending;
    return true;
}
