// The lowest and highest sample and the sum of squares of each channel of a mono or stereo
// piece, read a vector at a time: 16 samples to a vector where the processor has AVX2 (asked
// at run time), 8 with SSE2 elsewhere. Both give the same totals for the same samples.
#pragma once

#include <cstdint>

// The squares are of each sample shifted right by this many bits: exact integers at a
// resolution (1/8192 of full scale) finer than any lane shows.
constexpr int kSquareShift = 2;

// The square that the sums count for one sample. Static, so that each file keeps its own copy
// and the one built for AVX2 cannot serve the others.
static inline std::int64_t ShiftedSquare(std::int16_t sample)
{
    const int shifted = sample >> kSquareShift;
    return shifted * shifted;
}

enum class LaneWidth
{
    Sse2,
    Avx2,
};

// Whether the processor running this has AVX2.
bool HasAvx2();
// The widest lanes this processor runs.
LaneWidth FastestLaneWidth();

// Per channel of a piece: its lowest and highest sample and the sum of its shifted squares.
struct LaneTotals
{
    std::int16_t low[2];
    std::int16_t high[2];
    std::int64_t squares[2];
};

// Reads `frames` (> 0) interleaved frames of `channels` (1 or 2) with lanes of `width`, which
// the processor must run, block by block: totals[k] for frames [k * blockFrames, (k + 1) *
// blockFrames), the last block as far as the frames go.
void FoldLanes(const std::int16_t* samples, std::int64_t frames, std::int64_t blockFrames,
               int channels, LaneWidth width, LaneTotals* totals);
