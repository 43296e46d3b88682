// SoundFileIo: the reads and writes that libsndfile makes of a saved file, done by the save
// itself on the replacement's descriptor (sf_open_virtual). libsndfile never holds a
// descriptor of ours, so it can close none (1.2.0 closes the one it was given when an open
// fails), and every call that fails keeps its errno for the save to tell.
//
// The file's first bytes ("RIFF") are held back: whatever libsndfile writes when (its header
// at the open, again with the first samples and at the close), they reach the file as zeros,
// so that until the save is complete the file does not begin as a WAV file. WriteStart puts
// them in, last.
#pragma once

#include "engine/files/replace/Internal.h"

#include <sndfile.h>

#include <cstddef>

class SoundFileIo
{
public:
    // `kept`: the file written is the one that stays, so that it is worth the disk's writing
    // early (StartWriteback).
    SoundFileIo(int fd, bool kept) : m_fd(fd), m_kept(kept) {}
    SoundFileIo(const SoundFileIo&) = delete;
    SoundFileIo& operator=(const SoundFileIo&) = delete;

    // The calls for sf_open_virtual, whose user data is a SoundFileIo.
    static SF_VIRTUAL_IO* Calls();

    // The errno of the first call that failed; 0 while none has.
    int Error() const { return m_error; }

    // Writes the bytes held back, once libsndfile has closed the file. `durable`: the rest of
    // the file reaches the disk first, so that not even a power cut leaves a file that begins
    // as a WAV file over bytes that were not written. False with errno set otherwise.
    bool WriteStart(bool durable);

    // Starts the disk's writing of what was written since the last call, without waiting
    // for it, when the file is kept: a save that makes its samples a piece at a time then
    // renders the next piece while the disk writes this one. Only a hint; the sync before the
    // file is committed is what makes it durable, and it reports any error.
    void StartWriteback();

private:
    static sf_count_t Length(void* io);
    static sf_count_t Seek(sf_count_t offset, int whence, void* io);
    static sf_count_t Write(const void* data, sf_count_t bytes, void* io);
    static sf_count_t Tell(void* io);

    sf_count_t WriteFailed();
    void KeepError();

    static constexpr std::size_t kHeld = 4;

    int m_fd;
    bool m_kept;
    sf_count_t m_at = 0;
    sf_count_t m_writebackFrom = 0;
    int m_error = 0;
    unsigned char m_start[kHeld] = {};
};
