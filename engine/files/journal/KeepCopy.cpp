#include "engine/files/journal/KeepCopy.h"

#include "engine/files/JournalHeader.h"
#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace
{
// 1 MiB: a Cancel is seen and the progress moves within a few milliseconds on a local disk,
// and an hour of stereo is 606 pieces, so the calls cost nothing beside the bytes.
constexpr std::int64_t kPieceSamples = std::int64_t{1} << 19;
} // namespace

namespace journalfiles
{
KeepCopy CopyKeptSamples(int from, int to, std::int64_t samples, std::int16_t* into,
                         std::atomic<std::int64_t>& copied, const std::atomic<bool>& cancel)
{
    KeepCopy copy;
    bool writing = to >= 0;
    for (std::int64_t done = 0; done < samples;)
    {
        if (cancel.load())
        {
            copy.cancelled = true;
            return copy;
        }
        const std::int64_t piece = std::min(kPieceSamples, samples - done);
        const off_t at = off_t(JournalHeader::kBytes + done * 2);
        const std::size_t bytes = std::size_t(piece) * 2;
        if (!ReadFully(from, into + done, bytes, at))
        {
            copy.readError = errno;
            return copy;
        }
        // A fresh journal that cannot take the whole take is given up; the take still is read.
        if (writing && !WriteFully(to, into + done, bytes, at))
        {
            copy.writeError = errno;
            writing = false;
        }
        done += piece;
        copied.store(done, std::memory_order_relaxed);
    }
    // The header still counts none: the leftover holds the take until the copy replaces it.
    if (writing && fdatasync(to) != 0)
        copy.writeError = errno;
    return copy;
}
} // namespace journalfiles
