#include "engine/audio/StreamCallbacks.h"

#include "engine/take/SoundLevel.h"
#include "engine/take/TakeEdit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

int RecordCallback(const void* input, void* /*output*/, unsigned long frames,
                   const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags statusFlags,
                   void* userData)
{
    SampleBuffer& take = *static_cast<SampleBuffer*>(userData);
    // What arrives now comes from another device than the take's: the take ends before it.
    if (take.deviceGone.load(std::memory_order_relaxed))
        return paAbort;
    // Samples were lost before this call: the take has a gap here.
    if ((statusFlags & paInputOverflow) != 0)
        take.overflows.fetch_add(1, std::memory_order_relaxed);
    const auto framesLeft = static_cast<std::uint32_t>(take.frameLimit - take.position);
    const auto wanted = static_cast<std::uint32_t>(frames);
    const std::uint32_t count = framesLeft < wanted ? framesLeft : wanted;
    const std::size_t sampleCount = std::size_t{count} * static_cast<std::uint32_t>(take.channels);
    std::int16_t* writePoint = take.samples + std::size_t(take.position) * take.channels;

    // A call without input still advances the take, as silence, so that the take keeps
    // time with the stream.
    if (sampleCount > 0 && input != nullptr)
        std::memcpy(writePoint, input, sampleCount * sizeof(std::int16_t));
    else if (sampleCount > 0)
        std::memset(writePoint, 0, sampleCount * sizeof(std::int16_t));

    take.position += static_cast<std::int32_t>(count);
    take.recorded.store(take.recorded.load(std::memory_order_relaxed) +
                            static_cast<std::int32_t>(sampleCount),
                        std::memory_order_release);
    return framesLeft < wanted ? paComplete : paContinue;
}

namespace
{
// Whether the silence after the take's end (`count` of the `wanted` frames of this call were
// the take's) may stop. A stream that completes loses what its device still holds: over
// PulseAudio's ALSA plugin, the last 50 ms handed over, which the listener would never hear.
// So silence follows the take until the stream's clock has passed the moment its last frame
// is heard, and is dropped in its place: at most as much as the device held then, and no more
// than its output latency and a buffer, so that a device whose clock does not run ends all
// the same. Where the library cannot tell when the output is heard, the stream completes at
// once.
bool TrailHeard(SampleBuffer& take, const PaStreamCallbackTimeInfo* timeInfo, std::uint32_t count,
                std::uint32_t wanted)
{
    if (timeInfo == nullptr || timeInfo->outputBufferDacTime <= 0 || take.sampleRate <= 0)
        return true;
    if (take.trailFrames < 0)
    {
        take.endHeardAt = timeInfo->outputBufferDacTime + double(count) / take.sampleRate;
        const double held =
            std::max(0.0, timeInfo->outputBufferDacTime - timeInfo->currentTime) * take.sampleRate;
        const double latency = std::max(0.0, take.outputLatency) * take.sampleRate + wanted;
        take.trailFrames = std::int64_t(std::min(held, latency));
    }
    take.trailFrames -= wanted - count;
    take.trailHanded += static_cast<std::int32_t>(wanted - count);
    return timeInfo->currentTime >= take.endHeardAt || take.trailFrames <= 0;
}
} // namespace

int PlayCallback(const void* /*input*/, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags /*statusFlags*/,
                 void* userData)
{
    SampleBuffer& take = *static_cast<SampleBuffer*>(userData);
    // This buffer's first frame, the one at `position` (counted on through the silence after
    // the take), is heard at outputBufferDacTime (the time now where the library cannot
    // tell).
    if (timeInfo != nullptr)
    {
        const double heardAt = timeInfo->outputBufferDacTime > 0 ? timeInfo->outputBufferDacTime
                                                                 : timeInfo->currentTime;
        if (take.position == 0)
            take.heardOrigin = heardAt;
        const double ticks = (heardAt - take.heardOrigin) * 1e5;
        const auto after =
            static_cast<std::uint32_t>(ticks <= 0                    ? 0.0
                                       : ticks >= double(UINT32_MAX) ? double(UINT32_MAX)
                                                                     : ticks);
        const auto first = std::uint32_t(take.position + take.trailHanded);
        take.heardMark.store((std::uint64_t(first) << 32) | after, std::memory_order_release);
    }
    const auto channels = static_cast<std::uint32_t>(take.channels);
    const std::int32_t endFrame =
        take.edit != nullptr ? take.playFrames
                             : take.recorded.load(std::memory_order_acquire) / take.channels;
    const auto framesLeft = static_cast<std::uint32_t>(endFrame - take.position);
    const auto wanted = static_cast<std::uint32_t>(frames);
    const std::uint32_t count = framesLeft < wanted ? framesLeft : wanted;
    const std::int16_t* readPoint = take.samples + std::size_t(take.position) * channels;
    auto* out = static_cast<std::int16_t*>(output);
    // Aborted, not completed: completing waits for the device to play out what it holds, and
    // a device that has gone may never do so.
    if (take.deviceGone.load(std::memory_order_relaxed))
    {
        std::memset(out, 0, std::size_t{wanted} * channels * sizeof(std::int16_t));
        return paAbort;
    }

    if (count > 0 && take.edit != nullptr)
        take.edit->Render(take.samples, take.channels, take.playFrom + take.position, count, out);
    else if (count > 0)
        std::memcpy(out, readPoint, std::size_t{count} * channels * sizeof(std::int16_t));
    std::memset(out + std::size_t{count} * channels, 0,
                std::size_t{wanted - count} * channels * sizeof(std::int16_t));

    take.position += static_cast<std::int32_t>(count);
    take.played.store(take.position, std::memory_order_relaxed);
    if (framesLeft >= wanted)
        return paContinue;
    return TrailHeard(take, timeInfo, count, wanted) ? paComplete : paContinue;
}

namespace
{
// The take from `in` on, `frames` frames, watching for the quiet run that ends it.
int RecordWatchingQuiet(TriggeredTake& triggered, const std::int16_t* in, std::int64_t frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags)
{
    SampleBuffer& take = *triggered.take;
    const std::int64_t stopAfter = triggered.stopAfterQuietFrames;
    const std::int64_t kept = stopAfter > 0 ? triggered.quiet.Follow(in, frames, take.channels,
                                                                     triggered.threshold, stopAfter)
                                            : frames;
    const int result =
        RecordCallback(in, nullptr, static_cast<unsigned long>(kept), timeInfo, statusFlags, &take);
    if (stopAfter > 0 && triggered.quiet.Reached(stopAfter))
    {
        triggered.endedQuiet.store(true, std::memory_order_relaxed);
        return paComplete;
    }
    return result;
}
} // namespace

int TriggeredRecordCallback(const void* input, void* /*output*/, unsigned long frames,
                            const PaStreamCallbackTimeInfo* timeInfo,
                            PaStreamCallbackFlags statusFlags, void* userData)
{
    TriggeredTake& triggered = *static_cast<TriggeredTake*>(userData);
    SampleBuffer& take = *triggered.take;
    const auto* in = static_cast<const std::int16_t*>(input);
    const std::int64_t count = std::int64_t(frames);
    if (triggered.started.load(std::memory_order_relaxed))
        return RecordWatchingQuiet(triggered, in, count, timeInfo, statusFlags);

    // A gap in the input while waiting: the pre-roll starts again after it, so that the take
    // never holds one it was not told of.
    if (take.deviceGone.load(std::memory_order_relaxed))
        return paAbort;
    PreRoll& preRoll = *triggered.preRoll;
    if ((statusFlags & paInputOverflow) != 0)
        preRoll.Clear();
    // A call without input is silence: it starts nothing. Where the meter's look finds no
    // sound, the look for its first frame is spared.
    const bool mayHoldSound =
        in != nullptr &&
        (triggered.levels == nullptr || triggered.levels->Fold(in, count) >= triggered.threshold);
    if (in == nullptr && triggered.levels != nullptr)
        triggered.levels->Fold(in, count);
    const std::int64_t sound =
        mayHoldSound ? FirstSoundFrame(in, count, take.channels, triggered.threshold) : count;
    if (sound == count)
    {
        preRoll.Push(in, count);
        return paContinue;
    }

    // The frames before the sound that the take keeps: first those of earlier calls, from the
    // pre-roll, then those of this one. The quiet run starts at the sound.
    const std::int64_t before = std::min(preRoll.Capacity(), preRoll.Held() + sound);
    const std::int64_t fromThisCall = std::min(before, sound);
    const std::int64_t heldBefore = before - fromThisCall;
    const std::int64_t fromPreRoll = std::min<std::int64_t>(heldBefore, take.frameLimit);
    preRoll.Copy(heldBefore, fromPreRoll, take.samples);
    take.position = std::int32_t(fromPreRoll);
    take.recorded.store(std::int32_t(fromPreRoll * take.channels), std::memory_order_release);
    int result = paComplete;
    if (take.position < take.frameLimit)
        result = RecordCallback(in + (sound - fromThisCall) * take.channels, nullptr,
                                static_cast<unsigned long>(fromThisCall), timeInfo, 0, &take);
    if (take.position < take.frameLimit)
        result =
            RecordWatchingQuiet(triggered, in + sound * take.channels, count - sound, timeInfo, 0);
    triggered.started.store(true, std::memory_order_release);
    return result;
}
