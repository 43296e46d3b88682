// InputLevels: what the monitor stream tells the level meter about the live input, per
// channel: the peak of the latest 50 ms and the clipped samples since the monitor opened.
// Nothing of the input itself is kept.
//
// The audio thread folds each buffer in (Fold); the window's thread reads the published
// figures. A peak is stored before the count of windows, with release, and read after it,
// with acquire, so the count names the peaks it read.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <cstdint>

struct InputLevels
{
    static constexpr int kMaxChannels = 2;
    // The meter shows the peak of the latest 50 ms.
    static constexpr std::int64_t kWindowsPerSecond = 20;

    // Starts again for `channels` (at most kMaxChannels) at `sampleRate`. No callback may run.
    void Reset(int channels, std::int32_t sampleRate);
    // Folds `frames` interleaved frames in (null `samples` is silence), publishing the peak of
    // each 50 ms that completes; gives their highest magnitude. It allocates nothing, locks
    // nothing and calls nothing, so a stream callback can use it.
    int Fold(const std::int16_t* samples, std::int64_t frames);

    int Channels() const { return m_channels; }
    // The peak magnitude (0 to 32768) of the latest whole 50 ms of `channel`.
    int Peak(int channel) const { return m_peaks[channel].load(std::memory_order_relaxed); }
    // The 50 ms windows published so far; read it before the peaks.
    std::uint32_t Windows() const { return m_windows.load(std::memory_order_acquire); }
    // Samples of every channel at full scale since the Reset.
    std::int64_t Clipped() const { return m_clipped.load(std::memory_order_relaxed); }

    // Set from the sound server's side when the monitored device has gone (see ServerWatch):
    // the monitor callback then ends the stream.
    std::atomic<bool> deviceGone = false;

private:
    int m_channels = 0;
    std::int64_t m_windowFrames = 1;
    // The audio thread's own: the window being folded.
    std::int64_t m_framesInWindow = 0;
    int m_windowPeak[kMaxChannels] = {};
    std::atomic<int> m_peaks[kMaxChannels] = {};
    std::atomic<std::uint32_t> m_windows = 0;
    std::atomic<std::int64_t> m_clipped = 0;
};

// The monitor stream's callback: folds the input into its InputLevels (the user data) and
// keeps nothing. It runs on the audio library's thread and must not allocate, lock, wait or
// call into the system. paAbort once the device has gone, paContinue otherwise.
int MonitorCallback(const void* input, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                    void* userData);
