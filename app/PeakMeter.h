// CPeakMeter: what a level meter shows per channel, in dBFS: the peak of the latest frames it
// was given, and the highest peak of the last 1.5 s, held, then falling at 20 dB a second.
// Once there is nothing more to measure, both fall from where they stand, fast enough to be
// below the scale, the meter empty, within kEmptyWithin from any level (full scale too).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

class CPeakMeter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHoldFor{1500};
    static constexpr double kFallDbPerSecond = 20.0;
    static constexpr std::chrono::milliseconds kEmptyWithin{2500};
    // The foot of the scale: a level at or below it shows nothing.
    static constexpr double kFloorDb = -60.0;

    // Where a magnitude (0 to 32768) stands on the scale, from 0 at the foot to 1 at full
    // scale.
    static double ScaleFraction(double magnitude);
    static double ScaleFractionOfDb(double db);

    void Reset(int channels);
    int Channels() const { return static_cast<int>(m_channels.size()); }
    // The latest `frames` interleaved frames, as seen at `now`: their peak is the level.
    void Measure(const std::int16_t* samples, std::int64_t frames, Clock::time_point now);
    // The same from each channel's peak magnitude (0 to 32768), measured elsewhere.
    void MeasurePeaks(const int* peaks, Clock::time_point now);
    // Nothing more comes: the levels and the holds fall from where they stand.
    void Fall(Clock::time_point now);
    // Every level and hold has fallen below the scale.
    bool Empty() const;

    double LevelDb(int channel) const { return m_channels[channel].levelDb; }
    double HoldDb(int channel) const { return m_channels[channel].holdDb; }

private:
    struct Channel
    {
        double levelDb = kFloorDb;
        double holdDb = kFloorDb;
        Clock::time_point heldSince;
    };
    // The holds at `now`: held for kHoldFor, falling after.
    void AgeHolds(Clock::time_point now);

    std::vector<Channel> m_channels;
    Clock::time_point m_last;
    bool m_falling = false;
};
