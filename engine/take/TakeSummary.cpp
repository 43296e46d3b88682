#include "engine/take/TakeSummary.h"

#include "engine/take/SampleLanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace
{
using Band = CTakeSummary::Band;

Band Merged(Band a, Band b)
{
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

// The processor is asked once: the answer does not change while the program runs.
std::atomic<LaneWidth>& Lanes()
{
    static std::atomic<LaneWidth> width = FastestLaneWidth();
    return width;
}

LaneWidth BestLanes()
{
    return Lanes().load(std::memory_order_relaxed);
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

void CTakeSummary::UseLanes(LaneWidth width)
{
    Lanes().store(width, std::memory_order_relaxed);
}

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
        // Whole blocks go straight among the finished ones, a batch at a time.
        std::int64_t piece = 0;
        if (m_currentFrames == 0 && frames >= m_blockFrames && LanesFit())
            piece = FoldWholeBlocks(samples, frames);
        else
        {
            piece = std::min(frames, m_blockFrames - m_currentFrames);
            FoldIntoCurrent(samples, piece);
        }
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

std::int64_t CTakeSummary::FoldWholeBlocks(const std::int16_t* samples, std::int64_t frames)
{
    constexpr std::int64_t kBatch = 16;
    // Up to the block that makes the summary coarsen, not past it.
    const std::int64_t room = kMaxBlocks - static_cast<std::int64_t>(m_blocks.size()) / m_channels;
    const std::int64_t blocks = std::min({frames / m_blockFrames, room, kBatch});
    const std::int64_t folded = blocks * m_blockFrames;
    LaneTotals totals[kBatch];
    FoldLanes(samples, folded, m_blockFrames, m_channels, BestLanes(), totals);
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        const std::int16_t* block = samples + b * m_blockFrames * m_channels;
        for (int c = 0; c < m_channels; ++c)
        {
            const Band band{totals[b].low[c], totals[b].high[c]};
            AddToWhole(c, band, block, m_blockFrames);
            AppendBlock(band, totals[b].squares[c]);
        }
    }
    m_frames += folded;
    if (static_cast<std::int64_t>(m_blocks.size()) == kMaxBlocks * m_channels)
        Coarsen();
    return folded;
}

void CTakeSummary::FoldIntoCurrent(const std::int16_t* samples, std::int64_t frames)
{
    LaneTotals lanes{};
    if (LanesFit())
        FoldLanes(samples, frames, frames, m_channels, BestLanes(), &lanes);
    for (int c = 0; c < m_channels; ++c)
    {
        std::int64_t pieceSquares = LanesFit() ? lanes.squares[c] : 0;
        const Band piece = LanesFit() ? Band{lanes.low[c], lanes.high[c]}
                                      : ChannelBand(samples, frames, m_channels, c, pieceSquares);
        m_currentSquares[c] += pieceSquares;
        m_current[c] = Merged(m_current[c], piece);
        AddToWhole(c, piece, samples, frames);
    }
    m_currentFrames += frames;
    m_frames += frames;
}

void CTakeSummary::AddToWhole(int channel, Band piece, const std::int16_t* samples,
                              std::int64_t frames)
{
    m_whole[channel] = Merged(m_whole[channel], piece);
    // Counting takes a second pass, paid only where a sample reached full scale.
    if (piece.Clips())
        m_clipped[channel] += FullScaleSamples(samples, frames, m_channels, channel);
}

void CTakeSummary::AppendBlock(Band band, std::int64_t squares)
{
    m_blocks.push_back(band);
    // Blocks are a power of two long: the mean is exact before it is rounded to a float.
    m_blockSquares.push_back(static_cast<float>(double(squares) / double(m_blockFrames)));
}

void CTakeSummary::CloseBlock()
{
    for (int c = 0; c < m_channels; ++c)
    {
        AppendBlock(m_current[c], m_currentSquares[c]);
        m_current[c] = kEmpty;
        m_currentSquares[c] = 0;
    }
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
