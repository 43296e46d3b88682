/*
 * Answers libsndfile's length, seek, write and tell calls on a descriptor whose position lives in
 * m_at, not in the descriptor. Write advances that position and diverts the first kHeld bytes into
 * m_start; WriteStart puts them in the file after libsndfile has closed it. A callback that fails
 * records errno through KeepError, so the cause outlasts libsndfile's own handling.
 */
#include "engine/files/replace/SoundFileIo.h"

#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SF_VIRTUAL_IO* SoundFileIo::Calls()
{
    // libsndfile reads nothing of a file it writes.
    static SF_VIRTUAL_IO calls{&Length, &Seek, nullptr, &Write, &Tell};
    return &calls;
}

bool SoundFileIo::WriteStart(bool durable)
{
    if (durable && fdatasync(m_fd) != 0)
        return false;
    return WriteFully(m_fd, m_start, kHeld, 0);
}

void SoundFileIo::StartWriteback()
{
    if (!m_kept)
        return;
    // A seek back to the header can leave m_at below the mark; the maximum keeps the length from
    // going negative and the mark from moving back.
    const sf_count_t end = std::max(m_at, m_writebackFrom);
    sync_file_range(m_fd, off_t(m_writebackFrom), off_t(end - m_writebackFrom),
                    SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = end;
}

sf_count_t SoundFileIo::Length(void* io)
{
    SoundFileIo& self = *static_cast<SoundFileIo*>(io);
    struct stat file
    {
    };
    if (fstat(self.m_fd, &file) == 0)
        return sf_count_t(file.st_size);
    self.KeepError();
    return -1;
}

sf_count_t SoundFileIo::Seek(sf_count_t offset, int whence, void* io)
{
    SoundFileIo& self = *static_cast<SoundFileIo*>(io);
    sf_count_t from = 0;
    if (whence == SEEK_CUR)
        from = self.m_at;
    else if (whence == SEEK_END && (from = Length(io)) < 0)
        return -1;
    // Only a place before the start is refused; one past the end is accepted.
    if (from + offset < 0)
    {
        errno = EINVAL;
        self.KeepError();
        return -1;
    }
    return self.m_at = from + offset;
}

sf_count_t SoundFileIo::Write(const void* data, sf_count_t bytes, void* io)
{
    SoundFileIo& self = *static_cast<SoundFileIo*>(io);
    const unsigned char* from = static_cast<const unsigned char*>(data);
    std::size_t rest = std::size_t(bytes);
    off_t at = off_t(self.m_at);
    if (at < off_t(kHeld) && rest > 0)
    {
        // A write of 6 bytes at offset 2 holds back min(4 - 2, 6) = 2 and leaves 4 to write at
        // offset 4.
        const std::size_t held = std::min(kHeld - std::size_t(at), rest);
        std::memcpy(self.m_start + at, from, held);
        const unsigned char zeros[kHeld] = {};
        if (!WriteFully(self.m_fd, zeros, held, at))
            return self.WriteFailed();
        from += held;
        rest -= held;
        at += off_t(held);
    }
    if (rest > 0 && !WriteFully(self.m_fd, from, rest, at))
        return self.WriteFailed();
    // Moves only once both parts are written, so a failed write leaves the position where it was.
    self.m_at += bytes;
    return bytes;
}

sf_count_t SoundFileIo::Tell(void* io)
{
    return static_cast<SoundFileIo*>(io)->m_at;
}

// Nothing counts as written: libsndfile takes a short count for a failed write.
sf_count_t SoundFileIo::WriteFailed()
{
    KeepError();
    return 0;
}

void SoundFileIo::KeepError()
{
    // Later failures do not replace the first errno.
    if (m_error == 0)
        m_error = errno;
}
