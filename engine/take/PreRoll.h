// PreRoll: the latest frames heard while a take waits for sound, so that the take can begin
// before the sound that started it.
//
// A ring of a fixed number of frames, allocated before the stream starts: pushing and
// copying allocate nothing and call nothing, so the record callback can use them.
#pragma once

#include "engine/take/TakeStorage.h"

#include <cstdint>

class PreRoll
{
public:
    // Room for `frames` frames of `channels`; false when there is not enough memory.
    bool Allocate(std::int64_t frames, int channels);
    // Starts again, empty, keeping its room.
    void Clear();

    std::int64_t Capacity() const { return m_capacity; }
    // The frames it holds: the latest ones pushed, as many as it has room for.
    std::int64_t Held() const { return m_pushed < m_capacity ? m_pushed : m_capacity; }

    // The latest `frames` interleaved frames heard; null `samples` is silence.
    void Push(const std::int16_t* samples, std::int64_t frames);
    // Writes `frames` frames it holds, oldest first, from the one `ago` frames before the
    // latest end on; `frames` <= `ago` <= Held().
    void Copy(std::int64_t ago, std::int64_t frames, std::int16_t* out) const;

private:
    TakeStorage m_storage;
    std::int64_t m_capacity = 0;
    int m_channels = 0;
    std::int64_t m_pushed = 0; // frames pushed since the last Clear
};
