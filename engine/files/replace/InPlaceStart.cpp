#include "engine/files/replace/InPlaceStart.h"

#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// The first bytes zeroed and on the disk.
bool ZeroStart(int fd)
{
    const char unfinished[kMagicBytes] = {};
    return WriteFully(fd, unfinished, sizeof unfinished, 0) && fdatasync(fd) == 0;
}

// What may no longer begin as it did must not pass for a take either.
int Emptied(int fd)
{
    const int reason = errno;
    (void)!ftruncate(fd, 0);
    return reason;
}

// The room beyond the old file's end is reserved without changing its size, so that a
// crash meanwhile leaves the old file as it was; a reservation past the end does not meet
// the file-size limit, which the first write past it would, so the limit is met here.
int Reserve(int fd, off_t size)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(size) > limit.rlim_cur)
        return EFBIG;
    int result = 0;
    do
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Without fallocate (ext2, older NFS, FUSE) the C library reserves by reading and rewriting
// a byte of each block, which changes the old file: its start is zeroed first, and put back
// with its size when the room cannot be had.
int ReserveByRewriting(int fd, off_t size, const struct stat& old)
{
    unsigned char start[kMagicBytes] = {};
    const std::size_t kept = std::size_t(std::min(kMagicBytes, old.st_size));
    if (!ReadFully(fd, start, kept, 0))
        return errno;
    if (!ZeroStart(fd))
        return Emptied(fd);
    const int reason = posix_fallocate(fd, 0, size);
    if (reason != 0 &&
        (!WriteFully(fd, start, kept, 0) || ftruncate(fd, old.st_size) != 0 || fdatasync(fd) != 0))
        (void)Emptied(fd);
    return reason;
}
} // namespace

int ReadyInPlace(int fd, off_t size, const struct stat& old, bool readable)
{
    const int reason = Reserve(fd, size);
    if (reason == EOPNOTSUPP || reason == ENOSYS)
    {
        if (readable)
            return ReserveByRewriting(fd, size, old);
    }
    else if (reason != 0)
    {
        // A reservation cut short may have taken room past the end, which the old file's own
        // size gives back.
        (void)!ftruncate(fd, old.st_size);
        return reason;
    }
    return ZeroStart(fd) ? 0 : Emptied(fd);
}
