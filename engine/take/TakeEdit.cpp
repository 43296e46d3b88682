#include "engine/take/TakeEdit.h"

#include "engine/take/ScaledCopy.h"

#include <algorithm>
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

double TakeEdit::FadeAt(std::int64_t frame) const
{
    // Frame i of the edited take fades in as i / fadeIn and out as (kept - 1 - i) / fadeOut:
    // from 0 at the first frame, and to 0 at the last.
    const std::int64_t kept = Frames();
    double fade = 1;
    if (frame < fadeInFrames)
        fade *= double(frame) / double(fadeInFrames);
    if (kept - 1 - frame < fadeOutFrames)
        fade *= double(kept - 1 - frame) / double(fadeOutFrames);
    return fade;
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
    const auto fadedFrame = [&](std::int64_t frame)
    {
        // Both fades' fractions, as one, so that a tie is seen as a tie.
        const std::int64_t at = from + frame;
        std::int64_t count = 1;
        std::int64_t span = 1;
        if (at < fadeInFrames)
        {
            count *= at;
            span *= fadeInFrames;
        }
        if (kept - 1 - at < fadeOutFrames)
        {
            count *= kept - 1 - at;
            span *= fadeOutFrames;
        }
        for (int channel = 0; channel < channels; ++channel)
            out[frame * channels + channel] = FadedSample(source[frame * channels + channel],
                                                          offsets[channel], gain, count, span);
    };
    // Between the fades every frame has the gain alone: those go through at once.
    const std::int64_t plainFirst = std::clamp<std::int64_t>(fadeInFrames - from, 0, frames);
    const std::int64_t plainEnd =
        std::clamp<std::int64_t>(kept - fadeOutFrames - from, plainFirst, frames);
    ScaledCopy(source + plainFirst * channels, plainEnd - plainFirst, channels, offsets.data(),
               gain, out + plainFirst * channels);
    if (fadeInFrames + fadeOutFrames > kept)
    {
        // The fades overlap, and some frames have both: frame by frame.
        for (std::int64_t frame = 0; frame < plainFirst; ++frame)
            fadedFrame(frame);
        for (std::int64_t frame = plainEnd; frame < frames; ++frame)
            fadedFrame(frame);
        return;
    }
    RampedCopy(source, plainFirst, channels, offsets.data(), {gain, fadeInFrames, from, 1}, out);
    RampedCopy(source + plainEnd * channels, frames - plainEnd, channels, offsets.data(),
               {gain, fadeOutFrames, kept - 1 - (from + plainEnd), -1}, out + plainEnd * channels);
}
