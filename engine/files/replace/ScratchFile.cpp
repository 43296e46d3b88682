#include "engine/files/replace/ScratchFile.h"

#include "platform/core/FileHelpers.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int kAttempts = 100;

// A name of this process's own, short so that any name the target may have still fits.
std::string NewName()
{
    std::random_device random;
    return ".pelto-" + std::to_string(getpid()) + "-" + std::to_string(random()) + ".wav";
}

// The writer's process id when `name` is a scratch file's name, else 0.
pid_t WriterOf(const char* name)
{
    int pid = 0;
    unsigned number = 0;
    int end = 0;
    if (std::sscanf(name, ".pelto-%d-%u.wav%n", &pid, &number, &end) != 2 || name[end] != '\0' ||
        pid <= 0)
        return 0;
    return pid;
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the file at `path` when nobody holds its lock. Opened without following a link and
// without waiting, so that a FIFO or a link planted under such a name is left alone.
void RemoveIfUnlocked(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat file
    {
    };
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlink(path.c_str());
    close(fd);
}
} // namespace

ScratchFile::ScratchFile(const std::string& folder, mode_t mode) : m_folder(folder)
{
    const std::string where = folder.empty() ? "." : folder;
    // An unnamed file is linked into its folder through /proc, which a chroot or a small
    // container may lack.
    const bool linkable = access("/proc/self/fd", X_OK) == 0;
    if (linkable)
        m_fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // File systems without unnamed files say so in more than one way.
    if (!linkable || (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)))
    {
        for (int attempt = 0; attempt < kAttempts && m_fd < 0; ++attempt)
        {
            m_name = NewName();
            m_fd = open((m_folder + m_name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_name.clear();
    }
    if (m_fd >= 0)
        flock(m_fd, LOCK_EX);
}

ScratchFile::~ScratchFile()
{
    if (!m_name.empty())
        unlink((m_folder + m_name).c_str());
    if (m_fd >= 0)
        close(m_fd);
}

void ScratchFile::DropName()
{
    if (!m_name.empty())
        unlink((m_folder + std::exchange(m_name, {})).c_str());
}

bool ScratchFile::TakePlace(const std::string& target)
{
    if (fsync(m_fd) != 0 || (m_name.empty() && !Name()) ||
        rename((m_folder + m_name).c_str(), target.c_str()) != 0)
    {
        const int reason = errno;
        DropName();
        errno = reason;
        return false;
    }
    m_name.clear();
    // The new name is on the disk only once its folder is.
    SyncFolder(m_folder.empty() ? "." : m_folder);
    return true;
}

bool ScratchFile::Name()
{
    // An unnamed file cannot be linked over a name that exists: it gets a name of its own,
    // which the rename then moves. Still locked, it is never taken for a leftover.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const std::string name = NewName();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (m_folder + name).c_str(),
                   AT_SYMLINK_FOLLOW) == 0)
        {
            m_name = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void ScratchFile::RemoveLeftovers(const std::string& folder)
{
    DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr)
        return;
    while (const dirent* entry = readdir(entries))
    {
        const pid_t writer = WriterOf(entry->d_name);
        if (writer != 0 && !Alive(writer))
            RemoveIfUnlocked(folder + entry->d_name);
    }
    closedir(entries);
}
