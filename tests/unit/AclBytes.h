// A POSIX ACL in the kernel's form (the value of system.posix_acl_access), built from and read
// back into its entries, for tests that give a file an ACL without the acl tools; and a file's
// extended attribute as it stands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sys/xattr.h>
#include <vector>

namespace fixtures
{
struct AclEntry
{
    enum Tag : std::uint16_t
    {
        Owner = 0x01,
        User = 0x02, // a named user
        Group = 0x04,
        NamedGroup = 0x08,
        Mask = 0x10,
        Others = 0x20
    };
    Tag tag;
    std::uint16_t perms; // 4 read, 2 write, 1 execute
    std::uint32_t id;    // the named user's or group's, else undefined
    friend bool operator==(const AclEntry&, const AclEntry&) = default;
    friend void PrintTo(const AclEntry& entry, std::ostream* out)
    {
        *out << "{tag " << entry.tag << ", perms " << entry.perms << ", id " << entry.id << "}";
    }
};

constexpr std::uint32_t kAclUndefinedId = 0xFFFFFFFF;

// Version 2, then each entry as tag, perms (16 bits each) and id (32 bits), little-endian.
inline std::vector<unsigned char> AclBytes(const std::vector<AclEntry>& entries)
{
    std::vector<unsigned char> bytes{2, 0, 0, 0};
    const auto put = [&](std::uint32_t value, int size)
    {
        for (int at = 0; at < size; ++at)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * at)));
    };
    for (const AclEntry& entry : entries)
    {
        put(entry.tag, 2);
        put(entry.perms, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// The entries of `bytes`; none when they are not an ACL of version 2.
inline std::vector<AclEntry> AclEntries(const std::vector<unsigned char>& bytes)
{
    std::vector<AclEntry> entries;
    const auto get = [&](std::size_t at, int size)
    {
        std::uint32_t value = 0;
        for (int byte = 0; byte < size; ++byte)
            value |= std::uint32_t(bytes[at + std::size_t(byte)]) << (8 * byte);
        return value;
    };
    if (bytes.size() < 4 || get(0, 4) != 2 || (bytes.size() - 4) % 8 != 0)
        return entries;
    for (std::size_t at = 4; at < bytes.size(); at += 8)
        entries.push_back(
            {AclEntry::Tag(get(at, 2)), std::uint16_t(get(at + 2, 2)), get(at + 4, 4)});
    return entries;
}

// The value of the extended attribute `name` of `path` (following a link), or none.
inline std::optional<std::vector<unsigned char>> Attribute(const std::filesystem::path& path,
                                                           const char* name)
{
    unsigned char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::vector<unsigned char>(value, value + size);
}
} // namespace fixtures
