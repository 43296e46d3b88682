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

// The squares behind the RMS, of each sample shifted right by kSquareShift bits: exact
// integers, so that the sums depend on the samples alone and never on how the take was split
// into pieces, at a resolution (1/8192 of full scale) finer than any lane shows. Pairs of
// squares are summed by one instruction (pmaddwd) into 32-bit lanes, each at most 2^27 a
// time, so that a lane holds kPendingPairs of them before it is widened into 64 bits.
constexpr int kSquareShift = 2;
constexpr int kPendingPairs = 28;
using Pairs = std::uint32_t __attribute__((vector_size(16)));
using Wide = std::uint64_t __attribute__((vector_size(16)));

std::int64_t ShiftedSquare(std::int16_t sample)
{
    const int shifted = sample >> kSquareShift;
    return shifted * shifted;
}

Pairs PairSquares(Lane lane)
{
    return Pairs(__builtin_ia32_pmaddwd128(lane, lane));
}

Wide Widened(Pairs pairs)
{
    const Wide wide = Wide(pairs);
    return (wide & 0xffffffff) + (wide >> 32);
}

// The sums of squares of every sample and, in stereo, of the left ones; the right ones are
// their difference. A stereo pair of vectors costs three pmaddwd, not four: the left samples
// of both are first laid side by side in one vector.
template <int Channels>
struct SquareSums
{
    // Two vectors: a lane of `all` gains two pairs, one of `left` one pair.
    void Add(Lane a, Lane b)
    {
        const Lane qa = a >> kSquareShift;
        const Lane qb = b >> kSquareShift;
        all += PairSquares(qa) + PairSquares(qb);
        if constexpr (Channels == 2)
            left += PairSquares(Lane((Pairs(qa) & 0xffff) | (Pairs(qb) << 16)));
    }
    void Flush()
    {
        allWide += Widened(all);
        leftWide += Widened(left);
        all = Pairs{};
        left = Pairs{};
    }
    void Totals(std::int64_t* squares) const
    {
        const auto sum = [](Wide wide)
        {
            return std::int64_t(wide[0] + wide[1]);
        };
        squares[0] = sum(Channels == 1 ? allWide : leftWide);
        if constexpr (Channels == 2)
            squares[1] = sum(allWide) - sum(leftWide);
    }

    Pairs all{};
    Pairs left{};
    Wide allWide{};
    Wide leftWide{};
};

template <int Channels>
void LaneBands(const std::int16_t* samples, std::int64_t frames, Band* bands, std::int64_t* squares)
{
    static_assert(kLaneSamples % Channels == 0);
    constexpr int kStep = 4 * kLaneSamples;
    constexpr int kStepsPending = kPendingPairs / 4;
    const std::int64_t count = frames * Channels;
    // Two sets of lanes in turn, so that no minimum waits on the one before.
    LaneExtremes e0, e1;
    SquareSums<Channels> sums;
    std::int64_t i = 0;
    for (int steps = 0; i + kStep <= count; i += kStep)
    {
        const Lane l0 = LoadLane(samples + i);
        const Lane l1 = LoadLane(samples + i + kLaneSamples);
        const Lane l2 = LoadLane(samples + i + 2 * kLaneSamples);
        const Lane l3 = LoadLane(samples + i + 3 * kLaneSamples);
        e0.Fold(l0);
        e1.Fold(l1);
        e0.Fold(l2);
        e1.Fold(l3);
        sums.Add(l0, l1);
        sums.Add(l2, l3);
        if (++steps == kStepsPending)
        {
            sums.Flush();
            steps = 0;
        }
    }
    sums.Flush();
    for (; i + kLaneSamples <= count; i += kLaneSamples)
    {
        const Lane lane = LoadLane(samples + i);
        e0.Fold(lane);
        sums.Add(lane, Lane{});
    }
    sums.Flush();
    sums.Totals(squares);
    // The samples past the last whole vector are squared one by one: each is counted once.
    for (std::int64_t k = i; k < count; ++k)
        squares[k % Channels] += ShiftedSquare(samples[k]);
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
    e0.Gather<Channels>();
    for (int c = 0; c < Channels; ++c)
        bands[c] = {e0.low[c], e0.high[c]};
}

Band ChannelBand(const std::int16_t* samples, std::int64_t frames, int channels, int channel,
                 std::int64_t& squares)
{
    Band band{INT16_MAX, INT16_MIN};
    squares = 0;
    for (std::int64_t f = 0; f < frames; ++f)
    {
        const std::int16_t s = samples[f * channels + channel];
        band = Merged(band, {s, s});
        squares += ShiftedSquare(s);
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
    m_blockSquares.clear();
    m_blockSquares.reserve(static_cast<std::size_t>(kMaxBlocks * channels));
    m_current.assign(static_cast<std::size_t>(channels), kEmpty);
    m_currentSquares.assign(static_cast<std::size_t>(channels), 0);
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
    std::int64_t squares[2];
    if (m_channels == 1)
        LaneBands<1>(samples, frames, bands, squares);
    else if (m_channels == 2)
        LaneBands<2>(samples, frames, bands, squares);
    for (int c = 0; c < m_channels; ++c)
    {
        std::int64_t pieceSquares = 0;
        const Band piece =
            m_channels <= 2 ? bands[c] : ChannelBand(samples, frames, m_channels, c, pieceSquares);
        m_currentSquares[c] += m_channels <= 2 ? squares[c] : pieceSquares;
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
    for (const std::int64_t squares : m_currentSquares)
        m_blockSquares.push_back(static_cast<float>(double(squares) / double(m_blockFrames)));
    std::fill(m_current.begin(), m_current.end(), kEmpty);
    std::fill(m_currentSquares.begin(), m_currentSquares.end(), 0);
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
        {
            m_blocks[b * m_channels + c] =
                Merged(m_blocks[2 * b * m_channels + c], m_blocks[(2 * b + 1) * m_channels + c]);
            m_blockSquares[b * m_channels + c] = (m_blockSquares[2 * b * m_channels + c] +
                                                  m_blockSquares[(2 * b + 1) * m_channels + c]) /
                                                 2;
        }
    }
    m_blocks.resize(blocks / 2 * m_channels);
    m_blockSquares.resize(blocks / 2 * m_channels);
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

bool CTakeSummary::Range(int channel, std::int64_t first, std::int64_t end, Band& band,
                         double* rms) const
{
    end = std::min(end, m_frames);
    first = std::max<std::int64_t>(first, 0);
    if (first >= end)
        return false;
    const std::int64_t finished = static_cast<std::int64_t>(m_blocks.size()) / m_channels;
    const std::int64_t last = (end - 1) / m_blockFrames;
    band = kEmpty;
    double squares = 0;
    std::int64_t frames = 0;
    for (std::int64_t b = first / m_blockFrames; b <= last && b < finished; ++b)
    {
        band = Merged(band, m_blocks[b * m_channels + channel]);
        squares += double(m_blockSquares[b * m_channels + channel]) * double(m_blockFrames);
        frames += m_blockFrames;
    }
    if (last >= finished)
    {
        band = Merged(band, m_current[channel]);
        squares += double(m_currentSquares[channel]);
        frames += m_currentFrames;
    }
    if (rms != nullptr)
        *rms = frames > 0 ? std::sqrt(squares / double(frames)) * (1 << kSquareShift) : 0;
    return true;
}

CTakeSummary::Band CTakeSummary::Scan(const SampleBuffer& take, int channel, std::int64_t first,
                                      std::int64_t end, double& rms)
{
    std::int64_t squares = 0;
    const Band band = ChannelBand(take.samples + first * take.channels, end - first, take.channels,
                                  channel, squares);
    rms = end > first ? std::sqrt(double(squares) / double(end - first)) * (1 << kSquareShift) : 0;
    return band;
}

std::size_t CTakeSummary::MemoryBytes() const
{
    return sizeof(*this) +
           (m_blocks.capacity() + m_current.capacity() + m_whole.capacity()) * sizeof(Band) +
           m_blockSquares.capacity() * sizeof(float) +
           (m_clipped.capacity() + m_currentSquares.capacity()) * sizeof(std::int64_t);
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
