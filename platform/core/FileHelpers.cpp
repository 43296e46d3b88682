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

// Makes the folder `path` for the owner alone inside the folder above it, when the effective
// user owns that one. A folder made meanwhile by another process is left to the caller to
// judge.
FolderResult MakeInOwnFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string above = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : path.substr(0, slash);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Judged and made in through one descriptor, so that it is the folder that was judged.
    const int at = open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return FolderResult::Failed;
    struct stat info
    {
    };
    FolderResult result = FolderResult::Ready;
    if (fstat(at, &info) != 0)
        result = FolderResult::Failed;
    else if (info.st_uid != geteuid())
        result = FolderResult::InOthersFolder;
    else if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
        result = FolderResult::Failed;
    const int error = errno;
    close(at);
    errno = error;
    return result;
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

FolderResult MakeOwnerFolders(const std::string& folder, std::string* notMade)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        struct stat info
        {
        };
        if (stat(part.c_str(), &info) == 0)
        {
            if (!S_ISDIR(info.st_mode))
            {
                errno = ENOTDIR;
                return FolderResult::Failed;
            }
        }
        else if (errno != ENOENT)
            return FolderResult::Failed;
        else if (const FolderResult made = MakeInOwnFolder(part); made != FolderResult::Ready)
        {
            if (made == FolderResult::InOthersFolder && notMade != nullptr)
                *notMade = part;
            return made;
        }
        if (slash == std::string::npos)
            return FolderResult::Ready;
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

FolderResult OpenUsersFolder(const std::string& folder, int& fd, std::string* notMade)
{
    fd = -1;
    const FolderResult made = MakeOwnerFolders(folder, notMade);
    if (made != FolderResult::Ready)
        return made;
    // Not O_RDONLY: another user's folder that others may write but not read (0733) would
    // refuse that open, and go unjudged.
    const int opened = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return FolderResult::Failed;
    if (!IsUsersAlone(opened))
    {
        close(opened);
        return FolderResult::NotUsersAlone;
    }
    fd = opened;
    return FolderResult::Ready;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
