// The edited take, sample by sample, as TakeEdit's contract reads (single precision, each
// result rounded to nearest, ties to even), computed on its own from the take's samples, one
// at a time; and a loud signal for the fake library to record, to edit.
#pragma once

#include "engine/take/TakeEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures
{
inline std::vector<std::int16_t> EditModel(const std::int16_t* samples, int channels,
                                           const TakeEdit& edit)
{
    std::vector<std::int16_t> out;
    const std::int64_t kept = edit.end - edit.first;
    for (std::int64_t i = 0; i < kept; ++i)
    {
        double fade = 1;
        if (edit.fadeInFrames > 0 && i < edit.fadeInFrames)
            fade *= double(i) / edit.fadeInFrames;
        const std::int64_t fromEnd = kept - 1 - i;
        if (edit.fadeOutFrames > 0 && fromEnd < edit.fadeOutFrames)
            fade *= double(fromEnd) / edit.fadeOutFrames;
        const float scale = float(edit.gain * fade);
        for (int c = 0; c < channels; ++c)
        {
            const float s = samples[std::size_t((edit.first + i) * channels + c)];
            const float v = (s - float(edit.offsets[std::size_t(c)])) * scale;
            out.push_back(std::int16_t(std::nearbyint(std::min(32767.0f, std::max(-32768.0f, v)))));
        }
    }
    return out;
}

// Every sample value, in no order, each channel its own: sample n of the input.
inline std::int16_t Scatter(std::int64_t n)
{
    return std::int16_t(std::uint16_t((std::uint32_t(n) * 2654435761u) >> 16));
}

inline std::vector<std::int16_t> Scattered(std::int64_t samples)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    for (std::int64_t n = 0; n < samples; ++n)
        out[std::size_t(n)] = Scatter(n);
    return out;
}
} // namespace fixtures
