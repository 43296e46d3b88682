// An edit made of its parts; the edited take, sample by sample, as TakeEdit's contract reads
// (each result the nearest sample value, ties to even), computed on its own from the take's
// samples, one at a time, in rational arithmetic with the fades as the fractions they are;
// and a loud signal for the fake library to record, to edit.
#pragma once

#include "engine/take/TakeEdit.h"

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

// The nearest sample value, ties to even, to (sample - offset) · gain · count / span, held
// within full scale: in rational arithmetic, exactly, with nothing of the engine's own.
std::int16_t NearestSample(std::int16_t sample, double offset, double gain, std::int64_t count = 1,
                           std::int64_t span = 1);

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
            out.push_back(NearestSample(samples[std::size_t((edit.first + i) * channels + c)],
                                        edit.offsets[std::size_t(c)], edit.gain, count, span));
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
