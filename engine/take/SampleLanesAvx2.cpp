// Built with -mavx2 (see CMakeLists.txt) and called only where the processor has AVX2.
#include "engine/take/SampleLanesKernel.h"

void FoldLanesAvx2(const std::int16_t* samples, std::int64_t frames, std::int64_t blockFrames,
                   int channels, LaneTotals* totals)
{
    if (channels == 1)
        LaneBlocks<32, 1>(samples, frames, blockFrames, totals);
    else
        LaneBlocks<32, 2>(samples, frames, blockFrames, totals);
}
