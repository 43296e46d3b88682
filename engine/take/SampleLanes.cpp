/*
 * Sends a fold to the loop for the given lane width and channel count. FoldLanes does not check
 * the processor itself, so a width from FastestLaneWidth is the one to pass.
 */
#include "engine/take/SampleLanes.h"

#include "engine/take/SampleLanesKernel.h"

bool HasAvx2()
{
    // Also called from static initialisers, which may run before the library's own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

LaneWidth FastestLaneWidth()
{
    return HasAvx2() ? LaneWidth::Avx2 : LaneWidth::Sse2;
}

// Any channel count other than 1 is read as stereo.
void FoldLanes(const std::int16_t* samples, std::int64_t frames, std::int64_t blockFrames,
               int channels, LaneWidth width, LaneTotals* totals)
{
    if (width == LaneWidth::Avx2)
        FoldLanesAvx2(samples, frames, blockFrames, channels, totals);
    else if (channels == 1)
        LaneBlocks<16, 1>(samples, frames, blockFrames, totals);
    else
        LaneBlocks<16, 2>(samples, frames, blockFrames, totals);
}
