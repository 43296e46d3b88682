/*
 * Works out, per channel, the bar's level and the held peak in decibels, using no clock of its
 * own: the caller passes the time to each step. Reset sets the channel count first. While sound
 * comes, Measure finds peaks and hands them to MeasurePeaks; afterwards, repeated calls of Fall
 * lower everything until Empty is true. Ageing and falling both work from the time since the last
 * step, so the refresh rate does not alter the speed.
 */
#include "app/PeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// 16384 gives 20 * log10(0.5), about -6 dB. Zero has no logarithm and takes the floor; a magnitude
// of 1 gives about -90 dB, below the floor.
double Db(int magnitude)
{
    return magnitude > 0 ? 20 * std::log10(magnitude / 32768.0) : CPeakMeter::kFloorDb;
}

double Seconds(CPeakMeter::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}
} // namespace

double CPeakMeter::ScaleFraction(double magnitude)
{
    return magnitude > 0 ? ScaleFractionOfDb(20 * std::log10(magnitude / 32768)) : 0;
}

double CPeakMeter::ScaleFractionOfDb(double db)
{
    // -30 dB lies halfway: (-30 + 60) / 60 = 0.5.
    return std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

void CPeakMeter::Reset(int channels)
{
    m_channels.assign(static_cast<std::size_t>(std::max(channels, 0)), Channel{});
    m_falling = false;
}

void CPeakMeter::Measure(const std::int16_t* samples, std::int64_t frames, Clock::time_point now)
{
    const auto channels = static_cast<std::int64_t>(m_channels.size());
    std::vector<int> peaks(m_channels.size(), 0);
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t f = 0; f < frames; ++f)
            peaks[std::size_t(c)] =
                std::max(peaks[std::size_t(c)], std::abs(int(samples[f * channels + c])));
    MeasurePeaks(peaks.data(), now);
}

void CPeakMeter::MeasurePeaks(const int* peaks, Clock::time_point now)
{
    AgeHolds(now);
    m_falling = false;
    for (std::size_t c = 0; c < m_channels.size(); ++c)
    {
        Channel& channel = m_channels[c];
        channel.levelDb = Db(peaks[c]);
        // An equal peak renews the hold. Silence does not, though its level equals a hold at the
        // floor.
        if (peaks[c] > 0 && channel.levelDb >= channel.holdDb)
        {
            channel.holdDb = channel.levelDb;
            channel.heldSince = now;
        }
    }
    m_last = now;
}

void CPeakMeter::Fall(Clock::time_point now)
{
    if (!m_falling)
    {
        // The holds let go where they stand; from here all falls at one rate.
        AgeHolds(now);
        m_falling = true;
        m_last = now;
        return;
    }
    // The whole scale in kEmptyWithin: a little faster than a hold's fall.
    const double fall = -kFloorDb * Seconds(now - m_last) / Seconds(kEmptyWithin);
    for (Channel& channel : m_channels)
    {
        channel.levelDb = std::max(kFloorDb, channel.levelDb - fall);
        channel.holdDb = std::max(kFloorDb, channel.holdDb - fall);
    }
    m_last = now;
}

bool CPeakMeter::Empty() const
{
    return std::all_of(m_channels.begin(), m_channels.end(),
                       [](const Channel& channel)
                       { return channel.levelDb <= kFloorDb && channel.holdDb <= kFloorDb; });
}

void CPeakMeter::AgeHolds(Clock::time_point now)
{
    if (m_falling)
        return;
    for (Channel& channel : m_channels)
    {
        // Looks at 1.4 s and 1.6 s after a peak: past is 0.1 s, the gap 0.2 s, so the hold drops
        // for 0.1 s, 2 dB.
        const double past = Seconds(now - channel.heldSince - kHoldFor);
        if (past > 0 && channel.holdDb > kFloorDb)
        {
            // The part of the fall since the last look, not since the hold ended.
            const double since = std::min(past, Seconds(now - m_last));
            channel.holdDb = std::max(kFloorDb, channel.holdDb - kFallDbPerSecond * since);
        }
    }
}
