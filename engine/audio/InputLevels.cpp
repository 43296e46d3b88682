#include "engine/audio/InputLevels.h"

#include <algorithm>
#include <cstring>

static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the monitor publishes its clip count without a lock");

void InputLevels::Reset(int channels, std::int32_t sampleRate)
{
    m_channels = std::clamp(channels, 0, kMaxChannels);
    m_windowFrames = std::max<std::int64_t>(1, sampleRate / kWindowsPerSecond);
    m_framesInWindow = 0;
    for (int c = 0; c < kMaxChannels; ++c)
    {
        m_windowPeak[c] = 0;
        m_peaks[c].store(0, std::memory_order_relaxed);
    }
    m_windows.store(0, std::memory_order_relaxed);
    m_clipped.store(0, std::memory_order_relaxed);
    deviceGone.store(false, std::memory_order_relaxed);
}

namespace
{
// Samples looked at side by side, in one vector of 16-bit samples: a multiple of every channel
// count, so that lane j holds channel j % channels.
constexpr int kLanes = 8;
using Lanes = std::int16_t __attribute__((vector_size(kLanes * sizeof(std::int16_t))));

// The lowest and highest sample per lane of `count` interleaved samples, a vector at a time
// and without a branch: this look is all that most calls cost.
void Scan(const std::int16_t* samples, std::int64_t count, std::int16_t (&low)[kLanes],
          std::int16_t (&high)[kLanes])
{
    // Two of each, so that one vector's look need not wait for the last one's.
    Lanes low0{};
    Lanes high0{};
    Lanes low1{};
    Lanes high1{};
    std::int64_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes)
    {
        Lanes next0;
        Lanes next1;
        std::memcpy(&next0, samples + i, sizeof next0);
        std::memcpy(&next1, samples + i + kLanes, sizeof next1);
        low0 = next0 < low0 ? next0 : low0;
        high0 = next0 > high0 ? next0 : high0;
        low1 = next1 < low1 ? next1 : low1;
        high1 = next1 > high1 ? next1 : high1;
    }
    low0 = low1 < low0 ? low1 : low0;
    high0 = high1 > high0 ? high1 : high0;
    std::memcpy(low, &low0, sizeof low);
    std::memcpy(high, &high0, sizeof high);
    for (; i < count; ++i)
    {
        std::int16_t& lowest = low[i % kLanes];
        std::int16_t& highest = high[i % kLanes];
        lowest = std::min(lowest, samples[i]);
        highest = std::max(highest, samples[i]);
    }
}

std::int64_t FullScale(const std::int16_t* samples, std::int64_t count)
{
    std::int64_t clipped = 0;
    for (std::int64_t i = 0; i < count; ++i)
        clipped += samples[i] == INT16_MAX || samples[i] == INT16_MIN ? 1 : 0;
    return clipped;
}
} // namespace

int InputLevels::Fold(const std::int16_t* samples, std::int64_t frames)
{
    const int channels = m_channels;
    int loudest = 0;
    while (frames > 0)
    {
        const std::int64_t piece = std::min(frames, m_windowFrames - m_framesInWindow);
        if (samples != nullptr && channels > 0)
        {
            std::int16_t low[kLanes];
            std::int16_t high[kLanes];
            Scan(samples, piece * channels, low, high);
            bool fullScale = false;
            for (int j = 0; j < kLanes; ++j)
            {
                const int peak = std::max(int(high[j]), -int(low[j]));
                int& windowPeak = m_windowPeak[j % channels];
                windowPeak = std::max(windowPeak, peak);
                loudest = std::max(loudest, peak);
                fullScale = fullScale || high[j] == INT16_MAX || low[j] == INT16_MIN;
            }
            // Rare: only then is each sample looked at again.
            if (fullScale)
                m_clipped.fetch_add(FullScale(samples, piece * channels),
                                    std::memory_order_relaxed);
            samples += piece * channels;
        }
        frames -= piece;
        m_framesInWindow += piece;
        if (m_framesInWindow == m_windowFrames)
        {
            for (int c = 0; c < channels; ++c)
            {
                m_peaks[c].store(m_windowPeak[c], std::memory_order_relaxed);
                m_windowPeak[c] = 0;
            }
            m_framesInWindow = 0;
            m_windows.fetch_add(1, std::memory_order_release);
        }
    }
    return loudest;
}

int MonitorCallback(const void* input, void* /*output*/, unsigned long frames,
                    const PaStreamCallbackTimeInfo* /*timeInfo*/,
                    PaStreamCallbackFlags /*statusFlags*/, void* userData)
{
    InputLevels& levels = *static_cast<InputLevels*>(userData);
    if (levels.deviceGone.load(std::memory_order_relaxed))
        return paAbort;
    levels.Fold(static_cast<const std::int16_t*>(input), std::int64_t(frames));
    return paContinue;
}
