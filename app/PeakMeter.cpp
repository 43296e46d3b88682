/*
 * Keeps a current and a held peak for each channel. Reset sets the channel count, which Measure
 * then uses as the stride through the interleaved samples.
 */
#include "app/PeakMeter.h"

#include <algorithm>
#include <cstdlib>

void CPeakMeter::Reset(int channels)
{
    m_channels.assign(static_cast<std::size_t>(std::max(channels, 0)), Channel{});
}

void CPeakMeter::Measure(const std::int16_t* samples, std::int64_t frames, Clock::time_point now)
{
    const auto channels = static_cast<std::int64_t>(m_channels.size());
    for (std::int64_t c = 0; c < channels; ++c)
    {
        int peak = 0;
        for (std::int64_t f = 0; f < frames; ++f)
            peak = std::max(peak, std::abs(int(samples[f * channels + c])));
        Channel& channel = m_channels[static_cast<std::size_t>(c)];
        channel.level = peak;
        // An equal peak renews the hold's time. After 1.5 s without one, the hold drops to the
        // current peak, not to zero.
        if (peak >= channel.hold || now - channel.heldSince >= kHoldFor)
        {
            channel.hold = peak;
            channel.heldSince = now;
        }
    }
}
