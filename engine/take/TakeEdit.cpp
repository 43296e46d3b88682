#include "engine/take/TakeEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TakeEdit TakeEdit::Whole(std::int64_t frames)
{
    TakeEdit edit;
    edit.end = frames;
    return edit;
}

bool TakeEdit::ChangesNoSample() const
{
    return fadeInFrames == 0 && fadeOutFrames == 0 && gain == 1.0 &&
           std::all_of(offsets.begin(), offsets.end(), [](double offset) { return offset == 0; });
}

void TakeEdit::Render(const std::int16_t* take, int channels, std::int64_t from,
                      std::int64_t frames, std::int16_t* out) const
{
    const std::int16_t* source = take + (first + from) * channels;
    if (ChangesNoSample())
    {
        std::memcpy(out, source, std::size_t(frames * channels) * sizeof(std::int16_t));
        return;
    }
    const std::int64_t kept = Frames();
    for (std::int64_t frame = 0; frame < frames; ++frame)
    {
        // Frame i of the edited take fades in as i / fadeIn and out as (kept - 1 - i) / fadeOut:
        // from 0 at the first frame, and to 0 at the last.
        // The products in the order the contract names them, so that every value rounds alike.
        const std::int64_t i = from + frame;
        double fade = 1;
        if (i < fadeInFrames)
            fade *= double(i) / double(fadeInFrames);
        if (kept - 1 - i < fadeOutFrames)
            fade *= double(kept - 1 - i) / double(fadeOutFrames);
        for (int channel = 0; channel < channels; ++channel)
        {
            const double value =
                std::round((source[frame * channels + channel] - offsets[channel]) * gain * fade);
            out[frame * channels + channel] =
                std::int16_t(std::clamp(value, double(INT16_MIN), double(INT16_MAX)));
        }
    }
}
