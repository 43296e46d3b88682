#include "engine/take/SoundLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Frames looked at in one go once the whole call is known to hold sound.
constexpr std::int64_t kPieceFrames = 64;

// Whether a sample reaches `threshold` in magnitude. The lowest and highest sample are found
// without a branch and in 16 bits, so that the compiler can use the widest vectors: most calls
// hold no sound, and this look is all they cost.
bool Reaches(const std::int16_t* samples, std::int64_t count, int threshold)
{
    std::int16_t low = INT16_MAX;
    std::int16_t high = INT16_MIN;
    for (std::int64_t i = 0; i < count; ++i)
    {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    return high >= threshold || -int(low) >= threshold;
}
} // namespace

int MagnitudeAt(double dbfs)
{
    return int(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
}

std::int64_t FirstSoundFrame(const std::int16_t* samples, std::int64_t frames, int channels,
                             int threshold)
{
    if (!Reaches(samples, frames * channels, threshold))
        return frames;
    for (std::int64_t piece = 0; piece < frames; piece += kPieceFrames)
    {
        const std::int64_t count = std::min(kPieceFrames, frames - piece);
        if (!Reaches(samples + piece * channels, count * channels, threshold))
            continue;
        for (std::int64_t frame = piece;; ++frame)
            if (Reaches(samples + frame * channels, channels, threshold))
                return frame;
    }
    return frames;
}

std::int64_t QuietRun::Follow(const std::int16_t* samples, std::int64_t count, int channels,
                              int threshold, std::int64_t stopAfter)
{
    if (samples == nullptr || !Reaches(samples, count * channels, threshold))
    {
        const std::int64_t kept = std::clamp<std::int64_t>(stopAfter - frames, 0, count);
        frames += kept;
        return kept;
    }
    for (std::int64_t frame = 0; frame < count; ++frame)
    {
        frames = Reaches(samples + frame * channels, channels, threshold) ? 0 : frames + 1;
        if (frames >= stopAfter)
            return frame + 1;
    }
    return count;
}
