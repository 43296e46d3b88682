// What the journal's two halves share: the journal files' names, a descriptor owner, and
// whether an open file is still the one a name points to.
#pragma once

#include "engine/files/journal/Internal.h"

#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace journalfiles
{
// A descriptor that is closed when it goes, unless it was let go.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Whether `fd` is still the file `name` in `folder`: a journal deleted between the open and
// the lock is not the one there now.
bool StillAt(int fd, int folder, const char* name);

// take-<id>.wav or take-<id>-<n>.wav
bool IsJournalName(std::string_view name);

// The name of a journal of recorder `id`: take-<id>.wav, or take-<id>-<attempt>.wav.
std::string JournalName(long id, int attempt);
} // namespace journalfiles
