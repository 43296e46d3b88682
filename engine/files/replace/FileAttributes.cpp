#include "engine/files/replace/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kAccessAcl = "system.posix_acl_access";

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

// The attributes that pass: the user's own and the ACL. The kernel's (security.*: labels,
// file capabilities) and the system's (trusted.*) belong to the old file alone.
bool Carried(const std::string& name)
{
    return name.starts_with("user.") || name == kAccessAcl;
}

std::vector<std::string> CarriedNames(const std::optional<std::vector<char>>& list)
{
    std::vector<std::string> names = Names(list);
    std::erase_if(names, [](const std::string& name) { return !Carried(name); });
    return names;
}

// The ACL's own entry for the file's group gets the others' permissions: the group that the
// entry now speaks for is not the old file's. The ACL's form is the kernel's: a 4-byte version,
// then 8-byte entries of tag, permissions (16 bits each, little-endian) and id.
void GroupGetsOthers(std::vector<char>& acl)
{
    constexpr std::uint16_t kGroupEntry = 0x04, kOthersEntry = 0x20;
    const auto tag = [&](std::size_t at)
    {
        return std::uint16_t(std::uint8_t(acl[at]) | std::uint8_t(acl[at + 1]) << 8);
    };
    std::size_t group = 0, others = 0;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8)
    {
        if (tag(at) == kGroupEntry)
            group = at;
        if (tag(at) == kOthersEntry)
            others = at;
    }
    if (group != 0 && others != 0)
        std::copy_n(acl.begin() + std::ptrdiff_t(others + 2), 2,
                    acl.begin() + std::ptrdiff_t(group + 2));
}

// What became of the old file's ACL.
enum class AclTaken
{
    None,  // the old file has none
    Taken, // the new file has it
    Failed // the new file could not be given it (a full disk)
};

// The new file ends with the old one's carried attributes and no others of those kinds: an ACL
// that the new file took from its folder must not let in anyone the old file kept out.
AclTaken TakeExtendedAttributes(int fd, const std::string& oldPath, bool groupKept)
{
    const std::vector<std::string> old = CarriedNames(Whole(
        [&](char* list, std::size_t size) { return llistxattr(oldPath.c_str(), list, size); }));
    for (const std::string& name : CarriedNames(
             Whole([&](char*list, std::size_t size) { return flistxattr(fd, list, size); })))
        if (std::find(old.begin(), old.end(), name) == old.end())
            fremovexattr(fd, name.c_str());
    AclTaken acl = AclTaken::None;
    for (const std::string& name : old)
    {
        std::optional<std::vector<char>> value =
            Whole([&](char* into, std::size_t size)
                  { return lgetxattr(oldPath.c_str(), name.c_str(), into, size); });
        if (name == kAccessAcl && value && !groupKept)
            GroupGetsOthers(*value);
        const bool set = value && fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) == 0;
        if (name == kAccessAcl)
            acl = set ? AclTaken::Taken : AclTaken::Failed;
    }
    return acl;
}
// The old file's bits with the group given what others get, for a group that is not the old
// one.
mode_t GrouplessMode(const struct stat& old)
{
    const mode_t bits = old.st_mode & 0777;
    return (bits & ~mode_t(070)) | (bits & 07) << 3;
}
} // namespace

mode_t ScratchMode(const struct stat& old)
{
    const mode_t both = (old.st_mode >> 3) & old.st_mode & 07;
    return (old.st_mode & 0700) | both << 3 | both;
}

void TakeAttributes(int fd, const std::string& oldPath, const struct stat& old)
{
    // Before the ACL and the bits: a change of owner clears bits that the kernel ties to it.
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, uid_t(-1), old.st_gid);
    struct stat now
    {
    };
    const bool groupKept = fstat(fd, &now) == 0 && now.st_gid == old.st_gid;
    const AclTaken acl = TakeExtendedAttributes(fd, oldPath, groupKept);
    // An ACL the folder gave the new file would otherwise stay, its mask widened by the bits
    // below; without the old ACL, only what the old file gave its group and others alike.
    if (acl == AclTaken::Failed)
    {
        fremovexattr(fd, kAccessAcl);
        fchmod(fd, ScratchMode(old));
        return;
    }
    // With an ACL the group's bits are its mask, which the named entries need as they were.
    fchmod(fd, groupKept || acl == AclTaken::Taken ? old.st_mode & 0777 : GrouplessMode(old));
}
