// Where a take holds sound: a frame is sound when a sample of any channel reaches a
// threshold in magnitude, -32768 counting as 32768. Trim Silence and start on sound both ask.
#pragma once

#include <cstdint>

// The magnitude of a level in dBFS, to the nearest sample value: -45 dBFS is 184.
int MagnitudeAt(double dbfs);

// The first of `frames` interleaved frames of `channels` that is sound at `threshold`;
// `frames` when none is. It allocates nothing and calls nothing, so a stream callback can use
// it.
std::int64_t FirstSoundFrame(const std::int16_t* samples, std::int64_t frames, int channels,
                             int threshold);

// A run of quiet frames, none of whose samples reaches the threshold, followed through more
// frames of a take that ends once the run reaches `stopAfter` frames.
struct QuietRun
{
    // The frames of the run so far.
    std::int64_t frames = 0;

    // Follows the run through `frames` more interleaved frames of `channels` (null `samples`
    // is silence) and gives how many of them come before the run reaches `stopAfter`, those
    // that reach it included; all of them when it does not. It allocates nothing and calls
    // nothing, so a stream callback can use it.
    std::int64_t Follow(const std::int16_t* samples, std::int64_t frames, int channels,
                        int threshold, std::int64_t stopAfter);
    bool Reached(std::int64_t stopAfter) const { return this->frames >= stopAfter; }
};
