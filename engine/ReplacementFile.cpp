#include "engine/ReplacementFile.h"

#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// A link to a file is followed, so that the file it names is the one replaced.
std::string ResolveLinks(const std::string& path)
{
    struct stat link
    {
    };
    char resolved[PATH_MAX];
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}
} // namespace

ReplacementFile::ReplacementFile(const std::string& target) : m_target(ResolveLinks(target))
{
    struct stat existing
    {
    };
    const bool exists = lstat(m_target.c_str(), &existing) == 0;
    const bool regular = exists && S_ISREG(existing.st_mode);
    if (regular && existing.st_nlink > 1)
        OpenInPlace();
    else if (exists && !regular && !S_ISDIR(existing.st_mode) && !S_ISLNK(existing.st_mode))
        OpenForCopy();
    else if (!OpenBeside() && regular && (errno == EACCES || errno == EPERM))
        OpenInPlace();
    // Only the permission bits: a set-user-ID or set-group-ID bit never passes to a take.
    if (m_way == Way::Rename && regular && m_fd >= 0)
        fchmod(m_fd, existing.st_mode & 0777);
}

ReplacementFile::~ReplacementFile()
{
    if (m_fd >= 0 && m_way == Way::Rename)
        unlink(m_path.c_str());
    if (m_fd >= 0)
        close(m_fd);
    if (m_targetFd >= 0)
        close(m_targetFd);
}

bool ReplacementFile::Commit()
{
    switch (m_way)
    {
        case Way::Rename:
            return Renamed();
        case Way::InPlace:
            return fsync(m_fd) == 0 && close(std::exchange(m_fd, -1)) == 0;
        case Way::Copy:
            return Copied() && close(std::exchange(m_targetFd, -1)) == 0;
    }
    return false;
}

std::string ReplacementFile::Folder() const
{
    const std::size_t slash = m_target.rfind('/');
    return slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
}

bool ReplacementFile::OpenBeside()
{
    m_way = Way::Rename;
    // A short name of its own, so that any name the target may have still fits.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
    {
        m_path = Folder() + ".pelto-" + std::to_string(random()) + ".wav";
        // The kernel applies the umask to 0666, as for any new file.
        m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    return m_fd >= 0;
}

void ReplacementFile::OpenInPlace()
{
    m_way = Way::InPlace;
    m_fd = open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

void ReplacementFile::OpenForCopy()
{
    m_way = Way::Copy;
    // A FIFO's open waits for its reader, as any writer's does.
    m_targetFd = open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_targetFd < 0)
        return;
    const char* scratch = std::getenv("TMPDIR");
    m_fd = open(scratch != nullptr && *scratch != '\0' ? scratch : "/tmp",
                O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool ReplacementFile::Renamed()
{
    if (fsync(m_fd) != 0 || close(std::exchange(m_fd, -1)) != 0 ||
        rename(m_path.c_str(), m_target.c_str()) != 0)
    {
        const int reason = errno;
        unlink(m_path.c_str());
        errno = reason;
        return false;
    }
    // The new name is on the disk only once its folder is.
    SyncFolder(Folder().empty() ? "." : Folder());
    return true;
}

bool ReplacementFile::Copied()
{
    // A reader that goes away must fail the save, not end the process with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool copied = CopyScratch();
    const int reason = errno;
    if (!copied && reason == EPIPE)
    {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = reason;
    return copied;
}

bool ReplacementFile::CopyScratch()
{
    struct stat scratch
    {
    };
    if (fstat(m_fd, &scratch) != 0)
        return false;
    std::vector<char> chunk(std::size_t{1} << 16);
    for (off_t at = 0; at < scratch.st_size;)
    {
        const std::size_t bytes =
            std::size_t(std::min<off_t>(off_t(chunk.size()), scratch.st_size - at));
        if (!ReadFully(m_fd, chunk.data(), bytes, at) ||
            !WriteFully(m_targetFd, chunk.data(), bytes))
            return false;
        at += off_t(bytes);
    }
    return true;
}
