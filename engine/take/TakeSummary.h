// CTakeSummary: what the take view draws of a take, folded from its samples as they come:
// per channel the peak and the count of samples at full scale, and the lowest and highest
// sample and the mean square of each block of frames.
//
// The blocks double in length whenever their count reaches kMaxBlocks, so the summary's
// memory is bounded whatever the take's length, and a drawing that reads it costs the same
// for an hour as for a second. The state depends only on the frames folded, never on how
// they were split into pieces.
#pragma once

#include "engine/take/SampleBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

enum class LaneWidth; // SampleLanes.h

class CTakeSummary
{
public:
    // The lowest and highest sample of one channel over some frames.
    struct Band
    {
        std::int16_t low;
        std::int16_t high;

        // A sample at full scale (32767 or -32768) lies among them.
        bool Clips() const { return low == INT16_MIN || high == INT16_MAX; }
        bool operator==(const Band&) const = default;
    };

    static constexpr std::int64_t kFirstBlockFrames = 256;
    static constexpr std::int64_t kMaxBlocks = 8192;

    // Every summary reads with lanes of `width` from now on, which the processor must run;
    // the fastest it runs until then. For weighing one width against the other.
    static void UseLanes(LaneWidth width);

    // Starts again, empty, for a take of `channels` (0: no take).
    void Reset(int channels);

    // Folds `frames` whole frames of interleaved samples, those that follow the frames
    // folded so far.
    void Fold(const std::int16_t* samples, std::int64_t frames);
    // Folds the frames `take` holds beyond those folded so far, as far as the record
    // callback has published them. A take of another channel count, or one shorter than
    // what was folded, is a new take: the summary starts again with it.
    void Follow(const SampleBuffer& take);

    int Channels() const { return m_channels; }
    std::int64_t Frames() const { return m_frames; }
    std::int64_t BlockFrames() const { return m_blockFrames; }
    // The largest magnitude of the channel's samples, -32768 counting as 32768; 0 when
    // silent or empty.
    int Peak(int channel) const;
    // The channel's samples at full scale; Clipped() those of every channel.
    std::int64_t Clipped(int channel) const { return m_clipped[channel]; }
    std::int64_t Clipped() const;
    // The band of `channel` over the blocks that hold frames [first, end), as far as
    // folded, and (when `rms` is given) the root mean square of those blocks; false when
    // none of those frames is folded yet.
    bool Range(int channel, std::int64_t first, std::int64_t end, Band& band,
               double* rms = nullptr) const;
    // The same read from the take's own samples, frames [first, end) of those it holds: for
    // a range shorter than a block, which the blocks would widen.
    static Band Scan(const SampleBuffer& take, int channel, std::int64_t first, std::int64_t end,
                     double& rms);
    // The bytes the summary holds, itself included.
    std::size_t MemoryBytes() const;

    // "-6.0 dBFS" for a peak (20·log10(peak / 32768) to the tenth, with a point whatever
    // the locale), "silent" for 0.
    static std::string DbfsText(int peak);

    bool operator==(const CTakeSummary&) const = default;

private:
    static constexpr Band kEmpty{INT16_MAX, INT16_MIN};

    // Mono and stereo are read a vector at a time (SampleLanes.h).
    bool LanesFit() const { return m_channels == 1 || m_channels == 2; }
    // Folds whole blocks of `frames` (at least one) from the start of an empty current block,
    // as many as come before the summary must coarsen; gives the frames folded.
    std::int64_t FoldWholeBlocks(const std::int16_t* samples, std::int64_t frames);
    // Folds `frames` frames into the block being filled; they do not reach past its end.
    void FoldIntoCurrent(const std::int16_t* samples, std::int64_t frames);
    // The take's whole band and clip count gain a piece of the channel's frames.
    void AddToWhole(int channel, Band piece, const std::int16_t* samples, std::int64_t frames);
    void AppendBlock(Band band, std::int64_t squares);
    void CloseBlock();
    // Halves the blocks: each pair becomes one twice as long.
    void Coarsen();

    int m_channels = 0;
    std::int64_t m_frames = 0;
    std::int64_t m_blockFrames = kFirstBlockFrames;
    std::vector<Band> m_blocks;        // finished blocks, the channels of each side by side
    std::vector<float> m_blockSquares; // their mean squares, laid out as m_blocks
    std::vector<Band> m_current;       // the block being filled, per channel
    std::vector<std::int64_t> m_currentSquares; // its sums of squares, per channel
    std::int64_t m_currentFrames = 0;
    std::vector<Band> m_whole; // the whole take, per channel
    std::vector<std::int64_t> m_clipped;
};
