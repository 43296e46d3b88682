#include "platform/registry/store/StorePlace.h"

#include "platform/core/FileHelpers.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace registry
{
namespace
{
// The kernel's limit on the links followed in one path.
constexpr int kMostLinks = 40;

RegStoreTrouble At(const std::string& path, int error, bool notRegularFile = false)
{
    if (error == 0 && !notRegularFile)
        return {};
    return {.systemError = error, .path = path, .notRegularFile = notRegularFile};
}

RegStoreTrouble NotUsersAlone(const std::string& folder)
{
    return {.path = folder, .notUsersAlone = true};
}

// Where SQLite keeps the store, its log and its index: it follows the links at `file` and in
// its folders, and opens what it finds without following any more. Empty where that cannot be
// found: a link into a missing folder, links that loop.
std::string WhereLinksLead(const std::string& file)
{
    std::filesystem::path path = file;
    for (int links = 0;; ++links)
    {
        std::error_code notALink;
        const std::filesystem::path target = std::filesystem::read_symlink(path, notALink);
        if (notALink)
            break;
        if (links == kMostLinks)
            return {};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    std::error_code missing;
    const std::filesystem::path folder = std::filesystem::canonical(path.parent_path(), missing);
    return missing ? std::string() : (folder / path.filename()).string();
}

// The log or the index at `path`: missing, or a regular file that SQLite may open. One that a
// killed run of another user left (root's 0600) refuses the store as a whole; it is named.
RegStoreTrouble SideFileTrouble(const std::string& path)
{
    struct stat side = {};
    if (lstat(path.c_str(), &side) != 0)
        return {};
    if (S_ISREG(side.st_mode))
        return At(path,
                  faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 ? errno : 0);
    if (S_ISDIR(side.st_mode))
        return At(path, EISDIR);
    if (S_ISLNK(side.st_mode))
        return {.path = path, .link = true};
    return At(path, 0, true);
}
} // namespace

std::string StorePath()
{
    const std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? std::string() : base + "/pelto/registry.db";
}

RegStoreTrouble PlaceTrouble(const std::string& file, struct stat& judged)
{
    judged = {};
    const std::string folder = std::filesystem::path(file).parent_path().string();
    int fd = -1;
    std::string notMade;
    const FolderResult found = OpenUsersFolder(folder, fd, &notMade);
    if (fd >= 0)
        close(fd);
    if (found == FolderResult::NotUsersAlone)
        return NotUsersAlone(folder);
    if (found == FolderResult::InOthersFolder)
        return {.path = notMade, .inOthersFolder = true};
    // A folder that could not be judged is never taken for the user's.
    if (found == FolderResult::Failed)
        return WhyUnwritable(file);
    const std::string real = WhereLinksLead(file);
    if (real.empty())
        return {};
    // Another folder when a link at `file` leads out of the store's own: the store is kept
    // there, and is as safe as that folder.
    const std::string realFolder = std::filesystem::path(real).parent_path().string();
    fd = open(realFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return At(realFolder, errno);
    const bool alone = IsUsersAlone(fd) && fstat(fd, &judged) == 0;
    close(fd);
    if (!alone)
        return NotUsersAlone(realFolder);
    for (const char* suffix : {"-wal", "-shm"})
        if (RegStoreTrouble side = SideFileTrouble(real + suffix); !side.path.empty())
            return side;
    return {};
}

bool InJudgedFolder(const std::string& opened, const struct stat& judged)
{
    const std::filesystem::path path = opened;
    if (judged.st_ino == 0 || !path.is_absolute())
        return false;
    int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::filesystem::path& part : path.parent_path().relative_path())
    {
        if (at < 0)
            return false;
        const int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(at);
        at = next;
    }
    struct stat folder = {};
    struct stat named = {};
    const bool same = at >= 0 && fstat(at, &folder) == 0 && folder.st_dev == judged.st_dev &&
                      folder.st_ino == judged.st_ino &&
                      fstatat(at, path.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(named.st_mode);
    if (at >= 0)
        close(at);
    return same;
}

RegStoreTrouble MakeStoreFile(const std::string& file)
{
    struct stat status = {};
    if (stat(file.c_str(), &status) == 0)
        return At(file, S_ISDIR(status.st_mode) ? EISDIR : 0,
                  !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode));
    // A folder of the path that cannot be searched is told as a file that cannot be written.
    if (errno == ELOOP || errno == ENOTDIR)
        return At(file, errno);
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
    return At(file, isLink ? error : 0);
}

RegStoreTrouble WhyUnwritable(const std::string& file)
{
    std::filesystem::path path = file;
    while (access(path.c_str(), W_OK) != 0)
    {
        if (errno != ENOENT || !path.has_relative_path())
            return At(path, errno);
        path = path.parent_path();
    }
    if (path == file)
        path = path.parent_path();
    return At(path, access(path.c_str(), W_OK) != 0 ? errno : EACCES);
}
} // namespace registry
