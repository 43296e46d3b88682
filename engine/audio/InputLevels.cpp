#include "engine/audio/InputLevels.h"

#include <algorithm>
#include <cstdlib>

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

void InputLevels::Fold(const std::int16_t* samples, std::int64_t frames)
{
    const int channels = m_channels;
    std::int64_t clipped = 0;
    while (frames > 0)
    {
        const std::int64_t piece = std::min(frames, m_windowFrames - m_framesInWindow);
        if (samples != nullptr)
        {
            for (int c = 0; c < channels; ++c)
            {
                int peak = m_windowPeak[c];
                for (std::int64_t f = 0; f < piece; ++f)
                {
                    const int s = samples[f * channels + c];
                    peak = std::max(peak, std::abs(s));
                    clipped += s == INT16_MAX || s == INT16_MIN ? 1 : 0;
                }
                m_windowPeak[c] = peak;
            }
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
    if (clipped > 0)
        m_clipped.fetch_add(clipped, std::memory_order_relaxed);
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
