// CPeakMeter: what a level meter shows per channel: the peak of the latest frames it was
// given, and the highest peak of about the last 1.5 s, held before it falls.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

class CPeakMeter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHoldFor{1500};

    void Reset(int channels);
    int Channels() const { return static_cast<int>(m_channels.size()); }
    // The latest `frames` interleaved frames, as seen at `now`; none: the meter falls to
    // nothing, the holds keep their time.
    void Measure(const std::int16_t* samples, std::int64_t frames, Clock::time_point now);

    // Magnitudes from 0 to 32768 (-32768 counts as 32768).
    int Level(int channel) const { return m_channels[channel].level; }
    int Hold(int channel) const { return m_channels[channel].hold; }

private:
    struct Channel
    {
        int level = 0;
        int hold = 0;
        Clock::time_point heldSince;
    };
    std::vector<Channel> m_channels;
};
