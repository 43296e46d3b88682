/*
 * Keeps the latest frames in a ring whose write place is the running count m_pushed modulo the
 * capacity. Push overwrites the oldest frames, and Copy counts back from m_pushed to find where to
 * read. Both go in runs that stop at the ring's end and carry on from its start.
 */
#include "engine/take/PreRoll.h"

#include <algorithm>
#include <cstring>

namespace
{
std::size_t Bytes(std::int64_t frames, int channels)
{
    return std::size_t(frames) * std::size_t(channels) * sizeof(std::int16_t);
}
} // namespace

bool PreRoll::Allocate(std::int64_t frames, int channels)
{
    TakeStorage storage = TakeStorage::Allocate(std::size_t(frames) * std::size_t(channels));
    if (frames > 0 && !storage)
        return false;
    // Reached only with the memory in hand, so a failed call leaves the former ring as it was.
    m_storage = std::move(storage);
    m_capacity = frames;
    m_channels = channels;
    m_pushed = 0;
    return true;
}

void PreRoll::Clear()
{
    m_pushed = 0;
}

void PreRoll::Push(const std::int16_t* samples, std::int64_t frames)
{
    if (m_capacity == 0)
        return;
    // Only the latest frames that fit are kept.
    const std::int64_t skipped = std::max<std::int64_t>(0, frames - m_capacity);
    // With room for 4, 3 pushed and 6 arriving, 2 are skipped and writing starts at (3 + 2) % 4 =
    // 1.
    std::int64_t at = (m_pushed + skipped) % m_capacity;
    for (std::int64_t done = skipped; done < frames;)
    {
        const std::int64_t count = std::min(frames - done, m_capacity - at);
        std::int16_t* into = m_storage.Get() + at * m_channels;
        if (samples != nullptr)
            std::memcpy(into, samples + done * m_channels, Bytes(count, m_channels));
        else
            std::memset(into, 0, Bytes(count, m_channels));
        done += count;
        at = (at + count) % m_capacity;
    }
    m_pushed += frames;
}

void PreRoll::Copy(std::int64_t ago, std::int64_t frames, std::int16_t* out) const
{
    // With no capacity this returns before the modulo could divide by zero.
    if (frames <= 0)
        return;
    std::int64_t at = (m_pushed - ago) % m_capacity;
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t count = std::min(frames - done, m_capacity - at);
        std::memcpy(out + done * m_channels, m_storage.Get() + at * m_channels,
                    Bytes(count, m_channels));
        done += count;
        at = (at + count) % m_capacity;
    }
}
