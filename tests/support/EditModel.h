// An edit made of its parts; the edited take, sample by sample, as TakeEdit's contract reads
// (each result the nearest sample value, ties to even), computed on its own from the take's
// samples, one at a time, in extended precision with the fades as the fractions they are;
// and a loud signal for the fake library to record, to edit.
#pragma once

#include "engine/take/TakeEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures
{
inline TakeEdit Edit(std::int64_t first, std::int64_t end, std::int64_t fadeIn,
                     std::int64_t fadeOut, double gain, double offset0 = 0, double offset1 = 0)
{
    TakeEdit edit;
    edit.first = first;
    edit.end = end;
    edit.fadeInFrames = fadeIn;
    edit.fadeOutFrames = fadeOut;
    edit.gain = gain;
    edit.offsets = {offset0, offset1};
    return edit;
}

// The nearest whole number to numerator / span, ties to even, held within full scale: the
// quotient's floor, set right by whole comparisons, and the rest against half the span.
inline std::int16_t NearestSample(long double numerator, std::int64_t span)
{
    const auto whole = static_cast<long double>(span);
    long double below = std::floor(numerator / whole);
    while (below * whole > numerator)
        below -= 1;
    while ((below + 1) * whole <= numerator)
        below += 1;
    const long double rest = 2 * (numerator - below * whole);
    const bool up = rest > whole || (rest == whole && std::fmod(below, 2.0L) != 0);
    return std::int16_t(std::clamp(below + (up ? 1 : 0), -32768.0L, 32767.0L));
}

inline std::vector<std::int16_t> EditModel(const std::int16_t* samples, int channels,
                                           const TakeEdit& edit)
{
    std::vector<std::int16_t> out;
    const std::int64_t kept = edit.end - edit.first;
    for (std::int64_t i = 0; i < kept; ++i)
    {
        // The fades as one fraction.
        std::int64_t count = 1;
        std::int64_t span = 1;
        if (edit.fadeInFrames > 0 && i < edit.fadeInFrames)
        {
            count *= i;
            span *= edit.fadeInFrames;
        }
        const std::int64_t fromEnd = kept - 1 - i;
        if (edit.fadeOutFrames > 0 && fromEnd < edit.fadeOutFrames)
        {
            count *= fromEnd;
            span *= edit.fadeOutFrames;
        }
        for (int c = 0; c < channels; ++c)
        {
            const long double s = samples[std::size_t((edit.first + i) * channels + c)];
            out.push_back(
                NearestSample((s - edit.offsets[std::size_t(c)]) * edit.gain * count, span));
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
