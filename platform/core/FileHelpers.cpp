/*
 * Finds and makes per-user folders, checks who may write a file, and does whole reads and writes
 * on POSIX calls. ReadFully and WriteFully share the retry loop in Whole and differ only in the
 * step they hand it. Failures reach the caller as false with errno set, except in XdgFolder, which
 * returns an empty string, and SyncFolder, which reports nothing.
 */
#include "platform/core/FileHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// The home of the user's password entry; getpwuid_r, since two threads may ask at once.
std::string PasswordHome()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no suggestion, hence the fallback size.
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles until it does. Other errors end
    // the loop with `found` null.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
}

// Calls `step` with the count done so far until `bytes` are done, again after a signal; a
// step that moves nothing is the file's end, told as EIO.
template <typename Step>
bool Whole(std::size_t bytes, Step step)
{
    // Zero bytes succeed without calling `step`. A short count is not an error: if 4096 of 10000
    // bytes move, the next step starts at 4096.
    for (std::size_t done = 0; done < bytes;)
    {
        const ssize_t moved = step(done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
        {
            if (moved == 0)
                errno = EIO;
            return false;
        }
        done += std::size_t(moved);
    }
    return true;
}
} // namespace

std::string XdgFolder(const char* xdgVariable, const char* homeRelative)
{
    const char* xdg = std::getenv(xdgVariable);
    if (IsAbsolute(xdg))
        return xdg;
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home))
        return std::string(home) + "/" + homeRelative;
    const std::string entry = PasswordHome();
    if (!IsAbsolute(entry.c_str()))
        return {};
    return entry + "/" + homeRelative;
}

bool MakeOwnerFolders(const std::string& folder)
{
    // The search starts at 1 to pass over a leading slash, which would give an empty first part.
    // "/a/b" makes "/a", then "/a/b", where find returns npos and substr takes the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool IsUsersAlone(int fd)
{
    struct stat info
    {
    };
    // 022 is the write bits of group and others; read access for them, as in 0644, is accepted.
    return fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 022) == 0;
}

bool ReadFully(int fd, void* data, std::size_t bytes, off_t offset)
{
    char* into = static_cast<char*>(data);
    return Whole(bytes, [&](std::size_t done)
                 { return pread(fd, into + done, bytes - done, offset + off_t(done)); });
}

bool WriteFully(int fd, const void* data, std::size_t bytes, std::optional<off_t> offset)
{
    const char* from = static_cast<const char*>(data);
    return Whole(bytes,
                 [&](std::size_t done)
                 {
                     // pwrite leaves the file position alone, so `done` is added to the offset;
                     // write advances the position itself.
                     return offset ? pwrite(fd, from + done, bytes - done, *offset + off_t(done))
                                   : write(fd, from + done, bytes - done);
                 });
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
