#include "engine/files/replace/ScratchFile.h"

#include "platform/core/FileHelpers.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int kAttempts = 100;
constexpr std::string_view kPrefix = ".pelto-";
constexpr std::string_view kLocked = ".part";
constexpr std::string_view kUnlocked = ".nolock";

// A name of this process's own, short so that any name the target may have still fits.
std::string NewName(bool locked)
{
    std::random_device random;
    return std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(random()) +
           std::string(locked ? kLocked : kUnlocked);
}

// `digits` as std::to_string writes a number no greater than `most`: no sign, blank or
// leading zero.
bool Number(std::string_view digits, std::uint64_t most, std::uint64_t& value)
{
    if (digits.empty() || (digits[0] == '0' && digits.size() > 1) ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && value <= most;
}

// The writer's process id when `name` is exactly a name that NewName gives a locked file,
// else 0.
pid_t WriterOf(std::string_view name)
{
    if (!name.starts_with(kPrefix) || !name.ends_with(kLocked))
        return 0;
    name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kLocked.size());
    const std::size_t dash = name.find('-');
    std::uint64_t pid = 0;
    std::uint64_t number = 0;
    if (dash == std::string_view::npos ||
        !Number(name.substr(0, dash), std::uint64_t(std::numeric_limits<pid_t>::max()), pid) ||
        !Number(name.substr(dash + 1), std::numeric_limits<std::random_device::result_type>::max(),
                number))
        return 0;
    return pid_t(pid);
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes `name` from `folder` when it is a file of the user's own, with one link and a free
// lock, and the name still names the very file that was looked at when it goes. Looked at
// before it is opened, so that a FIFO, a device or a link planted under such a name is left
// alone and never opened.
void RemoveIfLeftover(int folder, const char* name)
{
    struct stat named
    {
    };
    if (fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid() || named.st_nlink != 1)
        return;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Open for writing where it may be: NFS takes flock for a POSIX lock, which refuses an
    // exclusive lock on a descriptor open only for reading. Made with the bits of the file it
    // was to replace, it may be one we can only read or only write.
    int fd = -1;
    for (const int access : {O_RDWR, O_WRONLY, O_RDONLY})
        if ((fd = openat(folder, name, access | flags)) >= 0 || errno != EACCES)
            break;
    if (fd < 0)
        return;
    struct stat opened
    {
    };
    struct stat now
    {
    };
    if (fstat(fd, &opened) == 0 && SameFile(opened, named) && opened.st_nlink == 1 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened))
        unlinkat(folder, name, 0);
    close(fd);
}

// Renames `from` to `to` in `folder`, never over a file of that name; a file system that
// cannot promise that gets a plain rename.
bool Rename(int folder, const std::string& from, const std::string& to)
{
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    return errno == EINVAL && renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}
} // namespace

ScratchFile::ScratchFile(int folder, mode_t mode) : m_folder(fcntl(folder, F_DUPFD_CLOEXEC, 0))
{
    if (m_folder < 0)
        return;
    // An unnamed file is linked into its folder through /proc, which a chroot or a small
    // container may lack.
    const bool linkable = access("/proc/self/fd", X_OK) == 0;
    if (linkable)
    {
        m_fd = openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (m_fd >= 0)
            m_locked = flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    // File systems without unnamed files say so in more than one way.
    if (!linkable || (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)))
    {
        // Made under a name that no sweep takes, and given the locked name only once it is
        // locked: a sweeper to which this process looks gone (in another process-id
        // namespace) never finds it under that name with its lock free. A crash before the
        // new name leaves a file that no save removes, as for one that cannot be locked.
        for (int attempt = 0; attempt < kAttempts && m_fd < 0; ++attempt)
        {
            m_name = NewName(false);
            m_fd = openat(m_folder, m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_name.clear();
        else
            m_locked = flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        for (int attempt = 0; m_locked && attempt < kAttempts; ++attempt)
        {
            const std::string locked = NewName(true);
            if (Rename(m_folder, m_name, locked))
            {
                m_name = locked;
                break;
            }
            if (errno != EEXIST)
                break;
        }
    }
}

ScratchFile::~ScratchFile()
{
    if (!m_name.empty())
        unlinkat(m_folder, m_name.c_str(), 0);
    if (m_fd >= 0)
        close(m_fd);
    if (m_folder >= 0)
        close(m_folder);
}

void ScratchFile::DropName()
{
    if (!m_name.empty())
        unlinkat(m_folder, std::exchange(m_name, {}).c_str(), 0);
}

bool ScratchFile::TakePlace(const std::string& target)
{
    if (fsync(m_fd) != 0 || (m_name.empty() && !Name()) ||
        renameat(m_folder, m_name.c_str(), m_folder, target.c_str()) != 0)
    {
        const int reason = errno;
        DropName();
        errno = reason;
        return false;
    }
    m_name.clear();
    // The new name is on the disk only once its folder is. Best effort: the file is in place
    // by now, and a folder opened only as a place (one we may not read) cannot be synced.
    fsync(m_folder);
    return true;
}

bool ScratchFile::Name()
{
    // An unnamed file cannot be linked over a name that exists: it gets a name of its own,
    // which the rename then moves. Locked, it is never taken for a leftover meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const std::string name = NewName(m_locked);
        if (linkat(AT_FDCWD, self.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        {
            m_name = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void ScratchFile::RemoveLeftovers(int folder)
{
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr)
    {
        close(listing);
        return;
    }
    while (const dirent* entry = readdir(entries))
    {
        const pid_t writer = WriterOf(entry->d_name);
        if (writer != 0 && !Alive(writer))
            RemoveIfLeftover(dirfd(entries), entry->d_name);
    }
    closedir(entries);
}

void ScratchFile::RemoveLeftoversOnce(int folder)
{
    // Known by its birth too, so that a folder made since under a number that the file
    // system gave again is still swept.
    struct statx at
    {
    };
    if (statx(folder, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &at) != 0)
        return;
    using Folder = std::tuple<unsigned, unsigned, std::uint64_t, std::int64_t, std::uint32_t>;
    const Folder key{at.stx_dev_major, at.stx_dev_minor, at.stx_ino, at.stx_btime.tv_sec,
                     at.stx_btime.tv_nsec};
    static std::mutex guard;
    // Never destroyed: a save may still run on another thread while the process ends.
    static auto* const swept = new std::set<Folder>;
    {
        const std::lock_guard<std::mutex> held(guard);
        if (!swept->insert(key).second)
            return;
    }
    RemoveLeftovers(folder);
}
