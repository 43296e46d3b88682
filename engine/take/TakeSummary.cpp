#include "engine/take/TakeSummary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
using Band = CTakeSummary::Band;

Band Merged(Band a, Band b)
{
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

// Mono and stereo pieces are read as they lie, eight samples to a vector: lane j holds
// channel j % Channels and keeps its own minimum and maximum, so no sample moves between
// lanes and the loop has no shuffle and no branch. The lanes of a channel meet once, at the
// piece's end. Written with vector types because the compiler does not keep plain arrays of
// lanes in registers.
using Lane = std::int16_t __attribute__((vector_size(16)));
constexpr int kLaneSamples = sizeof(Lane) / sizeof(std::int16_t);

Lane LoadLane(const std::int16_t* samples)
{
    Lane lane;
    std::memcpy(&lane, samples, sizeof lane);
    return lane;
}

// Lane j and lane j ^ Width trade places; they hold the same channel when Width is a
// multiple of the channel count.
template <int Width, std::size_t... J>
Lane Swapped(Lane lane, std::index_sequence<J...>)
{
    return __builtin_shufflevector(lane, lane, (J ^ Width)...);
}

struct LaneExtremes
{
    Lane low = Lane{} + std::int16_t{INT16_MAX};
    Lane high = Lane{} + std::int16_t{INT16_MIN};

    void Fold(Lane lane)
    {
        low = lane < low ? lane : low;
        high = lane > high ? lane : high;
    }
    void Merge(const LaneExtremes& other)
    {
        low = other.low < low ? other.low : low;
        high = other.high > high ? other.high : high;
    }
    // Every lane then holds its channel's extremes over all the lanes.
    template <int Channels, int Width = kLaneSamples / 2>
    void Gather()
    {
        if constexpr (Width >= Channels)
        {
            const auto lanes = std::make_index_sequence<kLaneSamples>();
            Merge({Swapped<Width>(low, lanes), Swapped<Width>(high, lanes)});
            Gather<Channels, Width / 2>();
        }
    }
};

template <int Channels>
void LaneBands(const std::int16_t* samples, std::int64_t frames, Band* bands)
{
    static_assert(kLaneSamples % Channels == 0);
    constexpr int kStep = 4 * kLaneSamples;
    const std::int64_t count = frames * Channels;
    // Four sets of lanes in turn, so that no minimum waits on the one before.
    LaneExtremes e0, e1, e2, e3;
    std::int64_t i = 0;
    for (; i + kStep <= count; i += kStep)
    {
        e0.Fold(LoadLane(samples + i));
        e1.Fold(LoadLane(samples + i + kLaneSamples));
        e2.Fold(LoadLane(samples + i + 2 * kLaneSamples));
        e3.Fold(LoadLane(samples + i + 3 * kLaneSamples));
    }
    for (; i + kLaneSamples <= count; i += kLaneSamples)
        e0.Fold(LoadLane(samples + i));
    if (i < count)
    {
        // The last eight samples again, or a short piece repeated: a sample read twice
        // changes no minimum or maximum, and each lane still holds its own channel.
        std::int16_t tail[kLaneSamples];
        for (int j = 0; j < kLaneSamples; ++j)
            tail[j] =
                count >= kLaneSamples ? samples[count - kLaneSamples + j] : samples[j % count];
        e0.Fold(LoadLane(tail));
    }
    e0.Merge(e1);
    e2.Merge(e3);
    e0.Merge(e2);
    e0.Gather<Channels>();
    for (int c = 0; c < Channels; ++c)
        bands[c] = {e0.low[c], e0.high[c]};
}

Band ChannelBand(const std::int16_t* samples, std::int64_t frames, int channels, int channel)
{
    Band band{INT16_MAX, INT16_MIN};
    for (std::int64_t f = 0; f < frames; ++f)
    {
        const std::int16_t s = samples[f * channels + channel];
        band = Merged(band, {s, s});
    }
    return band;
}

std::int64_t FullScaleSamples(const std::int16_t* samples, std::int64_t frames, int channels,
                              int channel)
{
    std::int64_t count = 0;
    for (std::int64_t f = 0; f < frames; ++f)
    {
        const std::int16_t s = samples[f * channels + channel];
        count += s == INT16_MAX || s == INT16_MIN ? 1 : 0;
    }
    return count;
}
} // namespace

void CTakeSummary::Reset(int channels)
{
    m_channels = channels;
    m_frames = 0;
    m_blockFrames = kFirstBlockFrames;
    m_blocks.clear();
    // The whole room up front: the take grows, the summary's memory does not.
    m_blocks.reserve(static_cast<std::size_t>(kMaxBlocks * channels));
    m_current.assign(static_cast<std::size_t>(channels), kEmpty);
    m_currentFrames = 0;
    m_whole.assign(static_cast<std::size_t>(channels), kEmpty);
    m_clipped.assign(static_cast<std::size_t>(channels), 0);
}

void CTakeSummary::Fold(const std::int16_t* samples, std::int64_t frames)
{
    while (frames > 0)
    {
        const std::int64_t piece = std::min(frames, m_blockFrames - m_currentFrames);
        FoldIntoCurrent(samples, piece);
        samples += piece * m_channels;
        frames -= piece;
        if (m_currentFrames == m_blockFrames)
            CloseBlock();
    }
}

void CTakeSummary::Follow(const SampleBuffer& take)
{
    // The count first, with acquire: the samples it counts are then whole.
    const std::int64_t recorded = take.recorded.load(std::memory_order_acquire);
    if (take.channels < 1)
        return;
    if (take.channels != m_channels || recorded < m_frames * m_channels)
        Reset(take.channels);
    const std::int64_t frames = recorded / m_channels - m_frames;
    Fold(take.samples + m_frames * m_channels, frames);
}

void CTakeSummary::FoldIntoCurrent(const std::int16_t* samples, std::int64_t frames)
{
    Band bands[2];
    if (m_channels == 1)
        LaneBands<1>(samples, frames, bands);
    else if (m_channels == 2)
        LaneBands<2>(samples, frames, bands);
    for (int c = 0; c < m_channels; ++c)
    {
        const Band piece = m_channels <= 2 ? bands[c] : ChannelBand(samples, frames, m_channels, c);
        m_current[c] = Merged(m_current[c], piece);
        m_whole[c] = Merged(m_whole[c], piece);
        // Counting takes a second pass, paid only where a sample reached full scale.
        if (piece.Clips())
            m_clipped[c] += FullScaleSamples(samples, frames, m_channels, c);
    }
    m_currentFrames += frames;
    m_frames += frames;
}

void CTakeSummary::CloseBlock()
{
    m_blocks.insert(m_blocks.end(), m_current.begin(), m_current.end());
    std::fill(m_current.begin(), m_current.end(), kEmpty);
    m_currentFrames = 0;
    if (static_cast<std::int64_t>(m_blocks.size()) == kMaxBlocks * m_channels)
        Coarsen();
}

void CTakeSummary::Coarsen()
{
    const std::size_t blocks = m_blocks.size() / static_cast<std::size_t>(m_channels);
    for (std::size_t b = 0; b < blocks / 2; ++b)
    {
        for (int c = 0; c < m_channels; ++c)
            m_blocks[b * m_channels + c] =
                Merged(m_blocks[2 * b * m_channels + c], m_blocks[(2 * b + 1) * m_channels + c]);
    }
    m_blocks.resize(blocks / 2 * m_channels);
    m_blockFrames *= 2;
}

int CTakeSummary::Peak(int channel) const
{
    if (m_frames == 0)
        return 0;
    const Band& band = m_whole[channel];
    return std::max(std::abs(int(band.low)), std::abs(int(band.high)));
}

std::int64_t CTakeSummary::Clipped() const
{
    std::int64_t total = 0;
    for (const std::int64_t clipped : m_clipped)
        total += clipped;
    return total;
}

bool CTakeSummary::Range(int channel, std::int64_t first, std::int64_t end, Band& band) const
{
    end = std::min(end, m_frames);
    first = std::max<std::int64_t>(first, 0);
    if (first >= end)
        return false;
    const std::int64_t finished = static_cast<std::int64_t>(m_blocks.size()) / m_channels;
    const std::int64_t last = (end - 1) / m_blockFrames;
    band = kEmpty;
    for (std::int64_t b = first / m_blockFrames; b <= last && b < finished; ++b)
        band = Merged(band, m_blocks[b * m_channels + channel]);
    if (last >= finished)
        band = Merged(band, m_current[channel]);
    return true;
}

std::size_t CTakeSummary::MemoryBytes() const
{
    return sizeof(*this) +
           (m_blocks.capacity() + m_current.capacity() + m_whole.capacity()) * sizeof(Band) +
           m_clipped.capacity() * sizeof(std::int64_t);
}

std::string CTakeSummary::DbfsText(int peak)
{
    if (peak <= 0)
        return "silent";
    const long long tenths = std::llround(200.0 * std::log10(peak / 32768.0));
    const long long magnitude = std::llabs(tenths);
    std::string text = tenths < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    text += '.';
    text += std::to_string(magnitude % 10);
    text += " dBFS";
    return text;
}
