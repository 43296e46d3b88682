/*
 * Keeps the lowest and highest sample of each channel over a growing take, in blocks of equal
 * length, so that a stretch of it can be looked up without reading the samples again. Follow picks
 * up what the take has gained and hands it to Fold, which cuts it at block ends. When the block
 * store is full, neighbours are merged and the block length doubles. Bands and full-scale counts
 * for the whole take are kept beside the blocks, so Peak and Clipped need no scan of them. Nothing
 * here locks, so folding and reading must not overlap.
 */
#include "engine/TakeSummary.h"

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

// The bands of a mono or a stereo piece, each minimum and maximum its own variable, so that
// the compiler keeps them in vector registers.
void MonoBand(const std::int16_t* samples, std::int64_t frames, Band* bands)
{
    // Starts inverted, so that the first sample sets both ends.
    std::int16_t low = INT16_MAX;
    std::int16_t high = INT16_MIN;
    for (std::int64_t f = 0; f < frames; ++f)
    {
        low = std::min(low, samples[f]);
        high = std::max(high, samples[f]);
    }
    bands[0] = {low, high};
}

void StereoBands(const std::int16_t* samples, std::int64_t frames, Band* bands)
{
    std::int16_t low0 = INT16_MAX;
    std::int16_t high0 = INT16_MIN;
    std::int16_t low1 = INT16_MAX;
    std::int16_t high1 = INT16_MIN;
    for (std::int64_t f = 0; f < frames; ++f)
    {
        low0 = std::min(low0, samples[2 * f]);
        high0 = std::max(high0, samples[2 * f]);
        low1 = std::min(low1, samples[2 * f + 1]);
        high1 = std::max(high1, samples[2 * f + 1]);
    }
    bands[0] = {low0, high0};
    bands[1] = {low1, high1};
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
        // Ends at the block's end at the latest, so a piece never spans two blocks and the test
        // for a full block below can be an exact match.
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
    // Fewer samples than were already folded means that the take was started again; the old blocks
    // would describe samples that are gone.
    if (take.channels != m_channels || recorded < m_frames * m_channels)
        Reset(take.channels);
    // Whole frames only: with 2 channels, 7 samples and 2 frames folded, 7 / 2 - 2 gives 1 frame,
    // and the odd sample waits for a later call.
    const std::int64_t frames = recorded / m_channels - m_frames;
    Fold(take.samples + m_frames * m_channels, frames);
}

void CTakeSummary::FoldIntoCurrent(const std::int16_t* samples, std::int64_t frames)
{
    Band bands[2];
    if (m_channels == 1)
        MonoBand(samples, frames, bands);
    else if (m_channels == 2)
        StereoBands(samples, frames, bands);
    for (int c = 0; c < m_channels; ++c)
    {
        // For more than two channels `bands` is never filled, so it must not be read then.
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

// Halves the blocks in place: lows -5 and -9 with highs 3 and 1 become -9 to 3. Block b is written
// from 2b and 2b + 1, so nothing is overwritten before it is read. The block count must be even,
// or the last block would be dropped. CloseBlock calls this with the current block just emptied,
// so no partial block is caught by the change of length.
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
    // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
    return std::max(std::abs(int(band.low)), std::abs(int(band.high)));
}

std::int64_t CTakeSummary::Clipped() const
{
    std::int64_t total = 0;
    for (const std::int64_t clipped : m_clipped)
        total += clipped;
    return total;
}

// The answer is widened to whole blocks: with blocks of 256 frames, 300 to 600 reads blocks 1 and
// 2, frames 256 to 767. An empty stretch returns false and leaves `band` untouched.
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
    // Since `end` is capped at the frames folded, a last block past the finished ones can only be
    // the current one.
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
    // Rounded to tenths as an integer: a peak of 16384 gives -60, shown as -6.0. The sign is
    // written apart, since -5 / 10 is 0 and would lose it.
    const long long tenths = std::llround(200.0 * std::log10(peak / 32768.0));
    const long long magnitude = std::llabs(tenths);
    std::string text = tenths < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    text += '.';
    text += std::to_string(magnitude % 10);
    text += " dBFS";
    return text;
}
