#include "engine/files/replace/ReplacementFile.h"

#include "engine/files/replace/FileAttributes.h"
#include "engine/files/replace/FollowLinks.h"
#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// A file that a rename cannot replace: one of the kernel's own links in /proc, which names
// no file in a folder, or a file mounted over its path (EBUSY).
bool Unrenamable(const std::string& file)
{
    struct stat link
    {
    };
    if (lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return true;
    struct statx mount
    {
    };
    return statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE, &mount) == 0 &&
           (mount.stx_attributes_mask & mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}
} // namespace

ReplacementFile::ReplacementFile(const std::string& target, off_t size)
{
    if (!FollowLinks(target, m_file))
        return;
    struct stat existing
    {
    };
    if (stat(m_file.c_str(), &existing) != 0)
    {
        if (errno == ENOENT)
            OpenBeside(nullptr);
        return;
    }
    if (S_ISDIR(existing.st_mode))
        errno = EISDIR;
    else if (!S_ISREG(existing.st_mode))
        OpenForCopy();
    // An empty file holds nothing to keep, and its host may read it through a handle of its
    // own: the take goes into that file.
    else if (existing.st_nlink > 1 || Unrenamable(m_file))
        OpenInPlace(size);
    else if (existing.st_size == 0)
    {
        // Unless we may not write it: then it is replaced like any other file.
        OpenInPlace(size);
        if (m_fd < 0 && (errno == EACCES || errno == EPERM))
            OpenBeside(&existing);
    }
    else
    {
        OpenBeside(&existing);
        if (Descriptor() < 0 && (errno == EACCES || errno == EPERM))
            OpenInPlace(size);
    }
}

ReplacementFile::~ReplacementFile()
{
    // Written in place and not completed: what is left must not pass for a take.
    if (m_fd >= 0 && m_way == Way::InPlace)
        (void)!ftruncate(m_fd, 0);
    if (m_fd >= 0)
        close(m_fd);
}

int ReplacementFile::Descriptor() const
{
    if (m_way == Way::InPlace)
        return m_fd;
    return m_scratch ? m_scratch->Descriptor() : -1;
}

bool ReplacementFile::Commit()
{
    switch (m_way)
    {
        case Way::Rename:
            return m_scratch->TakePlace(m_file);
        case Way::InPlace:
            return fsync(m_fd) == 0 && close(std::exchange(m_fd, -1)) == 0;
        case Way::Copy:
            return Copied();
    }
    return false;
}

void ReplacementFile::OpenBeside(const struct stat* old)
{
    m_way = Way::Rename;
    const std::string folder = FolderOf(m_file);
    ScratchFile::RemoveLeftovers(folder);
    // Made with the replaced file's bits from the start, so that the take is never open to
    // more people than the old file was; its group's bits only once the group is the old one's.
    m_scratch.emplace(folder, old != nullptr ? GrouplessMode(*old) : 0666);
    if (old != nullptr && m_scratch->Descriptor() >= 0)
        TakeAttributes(m_scratch->Descriptor(), m_file, *old);
}

void ReplacementFile::OpenInPlace(off_t size)
{
    m_way = Way::InPlace;
    m_scratch.reset();
    // Read and write, where the file allows: the reservation reads where a file system
    // cannot reserve by itself.
    int fd = open(m_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = open(m_file.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat old
    {
    };
    if (fd < 0 || fstat(fd, &old) != 0)
    {
        const int reason = errno;
        if (fd >= 0)
            close(fd);
        errno = reason;
        return;
    }
    // The whole file's room first: a disk that cannot hold the take refuses it before a byte
    // of the old file changes. A refusal may have grown the file, which it gets back. A longer
    // old file is cut only once the take is in it (CutToSize), so that its header never
    // stands over a shortened file.
    const int reason = posix_fallocate(fd, 0, size);
    if (reason != 0)
    {
        (void)!ftruncate(fd, old.st_size);
        close(fd);
        errno = reason;
        return;
    }
    m_fd = fd;
    m_size = size;
}

bool ReplacementFile::CutToSize()
{
    return m_way != Way::InPlace || ftruncate(m_fd, m_size) == 0;
}

void ReplacementFile::OpenForCopy()
{
    m_way = Way::Copy;
    const char* scratch = std::getenv("TMPDIR");
    std::string folder = scratch != nullptr && *scratch != '\0' ? scratch : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    m_scratch.emplace(folder, 0600);
    m_scratch->DropName();
}

bool ReplacementFile::Copied()
{
    // Opened only now that the whole file is made: a reader never sees a stream end early
    // because the take could not be made. A FIFO's open waits for its reader, as any
    // writer's does.
    m_fd = open(m_file.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // A reader that goes away must fail the save, not end the process with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool copied = CopyScratch(m_fd);
    int reason = errno;
    if (!copied && reason == EPIPE)
    {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const bool closed = close(std::exchange(m_fd, -1)) == 0;
    if (copied && !closed)
        reason = errno;
    errno = reason;
    return copied && closed;
}

bool ReplacementFile::CopyScratch(int target)
{
    const int from = m_scratch->Descriptor();
    struct stat scratch
    {
    };
    if (fstat(from, &scratch) != 0)
        return false;
    std::vector<char> chunk(std::size_t{1} << 16);
    for (off_t at = 0; at < scratch.st_size;)
    {
        const std::size_t bytes =
            std::size_t(std::min<off_t>(off_t(chunk.size()), scratch.st_size - at));
        if (!ReadFully(from, chunk.data(), bytes, at) || !WriteFully(target, chunk.data(), bytes))
            return false;
        at += off_t(bytes);
    }
    return true;
}
