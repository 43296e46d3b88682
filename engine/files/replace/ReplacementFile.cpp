#include "engine/files/replace/ReplacementFile.h"

#include "engine/files/replace/FileAttributes.h"
#include "engine/files/replace/InPlaceStart.h"
#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Opens `path`, a folder, with `flags`, one name at a time from the root or the current
// folder, following none that is a link (ELOOP, as openat2 would say): for a kernel without
// openat2 (older than 5.6) or a sandbox that refuses it.
int WalkToFolder(const std::string& path, int flags)
{
    int at = open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t begin = 0; at >= 0 && begin < path.size();)
    {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string name = path.substr(begin, end - begin);
        begin = path.find_first_not_of('/', end);
        if (name.empty() || name == ".")
            continue;
        const bool last = begin == std::string::npos;
        const int next = openat(at, name.c_str(),
                                (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int reason = errno;
        struct stat named
        {
        };
        if (next < 0 && reason == ENOTDIR &&
            fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode))
            reason = ELOOP;
        close(at);
        errno = reason;
        at = next;
        if (last)
            return at;
    }
    // Nothing but the root or the current folder.
    if (at >= 0 && flags != O_PATH)
    {
        const int fd = openat(at, ".", flags | O_DIRECTORY | O_CLOEXEC);
        const int reason = errno;
        close(at);
        errno = reason;
        return fd;
    }
    return at;
}

// Opens `folder` ("" for the current one) as it stands: a name on its path that has become a
// link since the path was followed is refused (ELOOP). A folder we may search but not read
// is still a place to make and rename files in.
int OpenFolder(const std::string& folder)
{
    const std::string path = folder.empty() ? "." : folder;
    for (const int flags : {O_RDONLY, O_PATH})
    {
        open_how how{};
        how.flags = std::uint64_t(flags | O_DIRECTORY | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS;
        int fd = int(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
        if (fd < 0 && (errno == ENOSYS || errno == EPERM))
            fd = WalkToFolder(path, flags);
        if (fd >= 0 || errno != EACCES)
            return fd;
    }
    return -1;
}

// Copies the bytes [begin, end) of the file open at `from` to `to`: at the same offsets, or as
// a stream for a file that cannot seek.
bool CopyBytes(int from, int to, off_t begin, off_t end, bool atOffsets)
{
    std::vector<char> chunk(std::size_t{1} << 16);
    for (off_t at = begin; at < end;)
    {
        const std::size_t bytes = std::size_t(std::min<off_t>(off_t(chunk.size()), end - at));
        if (!ReadFully(from, chunk.data(), bytes, at) ||
            !WriteFully(to, chunk.data(), bytes,
                        atOffsets ? std::optional<off_t>(at) : std::nullopt))
            return false;
        at += off_t(bytes);
    }
    return true;
}

bool RenameRefused(int error)
{
    return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}
} // namespace

ReplacementFile::ReplacementFile(const std::string& target, off_t size) : m_size(size)
{
    if (!FollowLinks(target, m_target))
        return;
    if (!m_target.kernelLink)
    {
        const std::string folder = FolderOf(m_target.file);
        m_name = m_target.file.substr(folder.size());
        // A path that ends in a slash: the kernel tells what it names if not a folder.
        m_folder = OpenFolder(m_name.empty() ? m_target.file : folder);
        if (m_folder < 0)
            return;
        if (m_name.empty())
        {
            errno = EISDIR;
            return;
        }
    }
    if (!LookAtTarget())
    {
        if (errno == ENOENT && !m_target.kernelLink)
            OpenBeside(nullptr);
        return;
    }
    if (S_ISDIR(m_judged.st_mode))
        errno = EISDIR;
    else if (!S_ISREG(m_judged.st_mode))
        OpenForCopy();
    // An empty file holds nothing to keep, and its host may read it through a handle of its
    // own: the take goes into that file.
    else if (m_judged.st_nlink > 1 || Unrenamable())
        OpenInPlace();
    else if (m_judged.st_size == 0)
    {
        // Unless we may not write it: then it is replaced like any other file.
        OpenInPlace();
        if (m_fd < 0 && (errno == EACCES || errno == EPERM))
            OpenBeside(&m_judged);
    }
    else
    {
        OpenBeside(&m_judged);
        if (Descriptor() < 0 && (errno == EACCES || errno == EPERM))
            OpenInPlace();
    }
}

ReplacementFile::~ReplacementFile()
{
    // Written in place and not completed: what is left must not pass for a take.
    if (m_fd >= 0 && m_way == Way::InPlace)
        (void)!ftruncate(m_fd, 0);
    if (m_fd >= 0)
        close(m_fd);
    if (m_folder >= 0)
        close(m_folder);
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
            if (m_scratch->TakePlace(m_name))
                return true;
            // A folder that lets us make files may still refuse a rename over this one (a
            // sticky folder and another user's file, a security module, a file in use): then
            // it is saved in place, as cp or a shell's > would save it.
            return RenameRefused(errno) && S_ISREG(m_judged.st_mode) && PutInPlace();
        case Way::InPlace:
            return fsync(m_fd) == 0 && close(std::exchange(m_fd, -1)) == 0;
        case Way::Copy:
            return Copied();
    }
    return false;
}

// What stands at the target now, as the checks judge it; a name that has become a link since
// it was followed is refused.
bool ReplacementFile::LookAtTarget()
{
    if (m_target.kernelLink)
        return stat(m_target.file.c_str(), &m_judged) == 0;
    if (fstatat(m_folder, m_name.c_str(), &m_judged, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISLNK(m_judged.st_mode))
        return true;
    errno = ELOOP;
    return false;
}

// A file that a rename cannot replace: one of the kernel's own links in /proc, which names no
// file in a folder, or a file mounted over its path (EBUSY).
bool ReplacementFile::Unrenamable() const
{
    struct statx mount
    {
    };
    return m_target.kernelLink ||
           (statx(m_folder, m_name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE,
                  &mount) == 0 &&
            (mount.stx_attributes_mask & mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0);
}

// The judged file, opened with `flags`: a link or another file swapped in at its name since
// it was judged is refused, with ELOOP or ESTALE (told in the program's own words).
int ReplacementFile::OpenTarget(int flags, struct stat& opened) const
{
    flags |= O_NOCTTY | O_CLOEXEC;
    const int fd = m_target.kernelLink ? open(m_target.file.c_str(), flags)
                                       : openat(m_folder, m_name.c_str(), flags | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (fstat(fd, &opened) != 0)
    {
        const int reason = errno;
        close(fd);
        errno = reason;
        return -1;
    }
    if (SameFile(opened, m_judged))
        return fd;
    close(fd);
    errno = ESTALE;
    return -1;
}

void ReplacementFile::OpenBeside(const struct stat* old)
{
    m_way = Way::Rename;
    // Made with no more than the replaced file gave its group and others alike, so that the
    // take is never open to more people than the old file was while its group is not yet the
    // old one's.
    m_scratch.emplace(m_folder, old != nullptr ? ScratchMode(*old) : 0666);
    if (old != nullptr && m_scratch->Descriptor() >= 0)
        TakeAttributes(m_scratch->Descriptor(), m_target.file, *old);
    // Where scratch files have names from the start, a crash at any moment leaves one, and
    // every save sweeps. Elsewhere only a crash between the name of a complete file and its
    // rename can: once a process, which keeps a read of the whole folder off the usual save.
    if (m_scratch->Named())
        ScratchFile::RemoveLeftovers(m_folder);
    else if (m_scratch->Descriptor() >= 0)
        ScratchFile::RemoveLeftoversOnce(m_folder);
}

void ReplacementFile::OpenInPlace()
{
    m_way = Way::InPlace;
    // Read and write, where the file allows: the reservation reads where a file system
    // cannot reserve by itself.
    struct stat old
    {
    };
    bool readable = true;
    int fd = OpenTarget(O_RDWR, old);
    if (fd < 0 && errno == EACCES)
    {
        readable = false;
        fd = OpenTarget(O_WRONLY, old);
    }
    if (fd < 0)
        return;
    // A longer old file is cut only once the take is in it (CutToSize), so that its header
    // never stands over a shortened file.
    const int reason = ReadyInPlace(fd, m_size, old, readable);
    if (reason != 0)
    {
        close(fd);
        errno = reason;
        return;
    }
    m_fd = fd;
}

bool ReplacementFile::CutToSize()
{
    return m_way != Way::InPlace || ftruncate(m_fd, m_size) == 0;
}

// The complete scratch file, whose rename was refused, copied into the target. Until the
// copy is whole and on the disk, the file does not begin as a WAV file: its first bytes,
// zeroed as it is opened, go in last.
bool ReplacementFile::PutInPlace()
{
    const int from = m_scratch->Descriptor();
    struct stat made
    {
    };
    if (fstat(from, &made) != 0)
        return false;
    m_size = made.st_size;
    OpenInPlace();
    if (m_fd < 0)
        return false;
    const off_t magic = std::min(kMagicBytes, m_size);
    return CopyBytes(from, m_fd, magic, m_size, true) && CutToSize() && fdatasync(m_fd) == 0 &&
           CopyBytes(from, m_fd, 0, magic, true) && Commit(); // the way is in place by now
}

void ReplacementFile::OpenForCopy()
{
    m_way = Way::Copy;
    const char* scratch = std::getenv("TMPDIR");
    m_scratchFolder = scratch != nullptr && *scratch != '\0' ? scratch : "/tmp";
    const int folder = open(m_scratchFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    m_scratch.emplace(folder, 0600);
    const int reason = errno;
    close(folder);
    errno = reason;
    m_scratch->DropName();
}

bool ReplacementFile::Copied()
{
    // Opened only now that the whole file is made: a reader never sees a stream end early
    // because the take could not be made. A FIFO's open waits for its reader, as any
    // writer's does.
    struct stat opened
    {
    };
    m_fd = OpenTarget(O_WRONLY, opened);
    if (m_fd < 0)
        return false;
    // A reader that goes away must fail the save, not end the process with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    struct stat scratch
    {
    };
    const bool copied = fstat(m_scratch->Descriptor(), &scratch) == 0 &&
                        CopyBytes(m_scratch->Descriptor(), m_fd, 0, scratch.st_size, false);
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
