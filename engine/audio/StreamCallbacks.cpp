#include "engine/audio/StreamCallbacks.h"

#include "engine/take/SampleBuffer.h"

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

int PlayCallback(const void* /*input*/, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* /*timeInfo*/,
                 PaStreamCallbackFlags /*statusFlags*/, void* userData)
{
    SampleBuffer& take = *static_cast<SampleBuffer*>(userData);
    const auto channels = static_cast<std::uint32_t>(take.channels);
    const std::int32_t recordedFrames =
        take.recorded.load(std::memory_order_acquire) / take.channels;
    const auto framesLeft = static_cast<std::uint32_t>(recordedFrames - take.position);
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

    if (count > 0)
        std::memcpy(out, readPoint, std::size_t{count} * channels * sizeof(std::int16_t));
    std::memset(out + std::size_t{count} * channels, 0,
                std::size_t{wanted - count} * channels * sizeof(std::int16_t));

    take.position += static_cast<std::int32_t>(count);
    take.played.store(take.position, std::memory_order_relaxed);
    return framesLeft < wanted ? paComplete : paContinue;
}
