#include "engine/files/replace/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{
// Calls `get` with a buffer until the buffer holds all it gives (it may grow meanwhile);
// nothing when it fails.
template <typename Get>
std::optional<std::vector<char>> Whole(Get get)
{
    for (;;)
    {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> buffer(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : get(buffer.data(), buffer.size());
        if (got >= 0)
        {
            buffer.resize(std::size_t(got));
            return buffer;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

std::vector<std::string> Names(const std::optional<std::vector<char>>& list)
{
    std::vector<std::string> names;
    if (!list)
        return names;
    for (auto at = list->begin(); at != list->end();)
    {
        const auto end = std::find(at, list->end(), '\0');
        names.emplace_back(at, end);
        at = end == list->end() ? end : end + 1;
    }
    return names;
}

// The new file ends with the old one's attributes and no others: an ACL that the new file
// took from its folder must not let in anyone the old file kept out.
void TakeExtendedAttributes(int fd, const std::string& oldPath)
{
    const std::vector<std::string> old = Names(Whole(
        [&](char* list, std::size_t size) { return llistxattr(oldPath.c_str(), list, size); }));
    for (const std::string& name :
         Names(Whole([&](char*list, std::size_t size) { return flistxattr(fd, list, size); })))
        if (std::find(old.begin(), old.end(), name) == old.end())
            fremovexattr(fd, name.c_str());
    for (const std::string& name : old)
    {
        const std::optional<std::vector<char>> value =
            Whole([&](char* into, std::size_t size)
                  { return lgetxattr(oldPath.c_str(), name.c_str(), into, size); });
        if (value)
            fsetxattr(fd, name.c_str(), value->data(), value->size(), 0);
    }
}
} // namespace

void TakeAttributes(int fd, const std::string& oldPath, const struct stat& old)
{
    // Before the ACL and the bits: a change of owner clears bits that the kernel ties to it.
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, uid_t(-1), old.st_gid);
    TakeExtendedAttributes(fd, oldPath);
    fchmod(fd, old.st_mode & 0777);
}
