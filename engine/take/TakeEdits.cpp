#include "engine/take/TakeEdits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
int Magnitude(int sample)
{
    return std::abs(sample);
}

bool BandReaches(const CTakeSummary::Band& band, int threshold)
{
    return std::max(Magnitude(band.low), Magnitude(band.high)) >= threshold;
}

bool FrameIsSound(const std::int16_t* take, int channels, std::int64_t frame, int threshold)
{
    return FirstSoundFrame(take + frame * channels, 1, channels, threshold) == 0;
}

// Whether a block of the summary, from frame `blockFirst` on, may hold sound: frames the
// summary has not folded yet may.
bool BlockMayHoldSound(const CTakeSummary& summary, std::int64_t blockFirst, int threshold)
{
    for (int channel = 0; channel < summary.Channels(); ++channel)
    {
        CTakeSummary::Band band{};
        if (!summary.Range(channel, blockFirst, blockFirst + 1, band) ||
            BandReaches(band, threshold))
            return true;
    }
    return false;
}

EdgeFades FadesAt(std::int64_t first, std::int64_t end, std::int64_t takeFrames,
                  const EdgeFades& fades)
{
    return {first > 0 ? fades.inFrames : 0, end < takeFrames ? fades.outFrames : 0};
}

TakeEdit Kept(const TakeEdit& edit, std::int64_t first, std::int64_t end, std::int64_t takeFrames,
              const EdgeFades& fades)
{
    TakeEdit kept = edit;
    kept.first = first;
    kept.end = end;
    const EdgeFades at = FadesAt(first, end, takeFrames, fades);
    kept.fadeInFrames = at.inFrames;
    kept.fadeOutFrames = at.outFrames;
    return kept;
}
} // namespace

std::optional<FrameSpan> FindSound(const CTakeSummary& summary, const std::int16_t* take,
                                   std::int64_t first, std::int64_t end, int threshold)
{
    const int channels = summary.Channels();
    const std::int64_t block = summary.BlockFrames();
    std::optional<std::int64_t> head;
    for (std::int64_t blockFirst = first - first % block; blockFirst < end && !head;
         blockFirst += block)
    {
        if (!BlockMayHoldSound(summary, blockFirst, threshold))
            continue;
        const std::int64_t from = std::max(first, blockFirst);
        const std::int64_t count = std::min(end, blockFirst + block) - from;
        const std::int64_t found =
            FirstSoundFrame(take + from * channels, count, channels, threshold);
        if (found < count)
            head = from + found;
    }
    if (!head)
        return std::nullopt;
    // There is sound, so the search from the end stops at the head at the latest.
    for (std::int64_t blockFirst = (end - 1) - (end - 1) % block;; blockFirst -= block)
    {
        if (!BlockMayHoldSound(summary, blockFirst, threshold))
            continue;
        const std::int64_t from = std::max(*head, blockFirst);
        for (std::int64_t frame = std::min(end, blockFirst + block) - 1; frame >= from; --frame)
            if (FrameIsSound(take, channels, frame, threshold))
                return FrameSpan{*head, frame + 1};
    }
}

TakeEdit TrimToSelection(const TakeEdit& edit, std::int64_t selectionFirst,
                         std::int64_t selectionEnd, std::int64_t takeFrames, const EdgeFades& fades)
{
    const std::int64_t first =
        edit.first + std::clamp<std::int64_t>(selectionFirst, 0, edit.Frames());
    const std::int64_t end = edit.first + std::clamp<std::int64_t>(selectionEnd, 0, edit.Frames());
    return Kept(edit, first, std::max(first, end), takeFrames, fades);
}

std::optional<TakeEdit> TrimSilence(const TakeEdit& edit, const CTakeSummary& summary,
                                    const std::int16_t* take, std::int64_t takeFrames,
                                    const SilenceTrim& trim)
{
    const std::optional<FrameSpan> sound =
        FindSound(summary, take, edit.first, edit.end, trim.threshold);
    if (!sound)
        return std::nullopt;
    const std::int64_t first = std::max(edit.first, sound->first - trim.headPadFrames);
    const std::int64_t end = std::min(edit.end, sound->end + trim.tailPadFrames);
    return Kept(edit, first, end, takeFrames, trim.fades);
}

std::optional<TakeEdit> Normalise(const TakeEdit& edit, const std::int16_t* take, int channels,
                                  double targetDbfs)
{
    const std::int64_t frames = edit.Frames();
    if (frames <= 0)
        return std::nullopt;
    TakeEdit normalised = edit;
    double peak = 0;
    for (int channel = 0; channel < channels; ++channel)
    {
        double sum = 0;
        int low = INT16_MAX;
        int high = INT16_MIN;
        for (std::int64_t frame = edit.first; frame < edit.end; ++frame)
        {
            const int sample = take[frame * channels + channel];
            sum += sample;
            low = std::min(low, sample);
            high = std::max(high, sample);
        }
        const double offset = sum / double(frames);
        normalised.offsets[channel] = offset;
        peak = std::max({peak, high - offset, offset - low});
    }
    if (peak <= 0)
        return std::nullopt;
    normalised.gain = 32768.0 * std::pow(10.0, targetDbfs / 20.0) / peak;
    return normalised;
}
