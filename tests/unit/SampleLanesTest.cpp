// The vector loops behind the take summary, SSE2 and AVX2 alike, against one plain scan: the
// same lowest and highest sample and the same sum of squares for every block, whatever the
// piece's length against the width of a vector.
#include "engine/take/SampleLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
// One row of the table: how many frames are folded, into blocks of what length, and at which
// vector width. The name ends up as the test's name, so it has to be unique and hold only letters,
// digits and underscores.
struct LanesCase
{
    std::string name;
    LaneWidth width;
    int channels;
    std::int64_t frames;
    std::int64_t blockFrames;
    // Every sample at -32768, the largest square: no 32-bit lane of the sums may wrap.
    bool allAtNegativeFullScale;
};

void PrintTo(const LanesCase& c, std::ostream* os)
{
    *os << c.name;
}

// Noise over the whole range with both full-scale values in it, or -32768 throughout.
std::vector<std::int16_t> Samples(const LanesCase& c)
{
    std::vector<std::int16_t> samples(std::size_t(c.frames * c.channels), INT16_MIN);
    if (c.allAtNegativeFullScale)
        return samples;
    // A fixed seed makes a failure repeatable. The width is left out of it, so the SSE2 and AVX2
    // rows of one shape fold the same samples.
    std::mt19937 random(std::uint32_t(c.frames * 7 + c.channels));
    std::uniform_int_distribution<int> value(INT16_MIN, INT16_MAX);
    for (std::int16_t& s : samples)
        s = std::int16_t(value(random));
    // Both indexes exist only while there is a sample, so a shape needs at least one frame. With a
    // single sample both are 0 and the second write wins, leaving -32768; with two, 32767 lands at
    // 0 and -32768 at 1.
    samples[samples.size() / 3] = INT16_MAX;
    samples[samples.size() / 2] = INT16_MIN;
    return samples;
}

class SampleLanesTest : public testing::TestWithParam<LanesCase>
{
};

TEST_P(SampleLanesTest, EachBlockHoldsWhatAPlainScanOfItsSamplesFinds)
{
    const LanesCase& c = GetParam();
    if (c.width == LaneWidth::Avx2 && !HasAvx2())
        GTEST_SKIP() << "this processor has no AVX2";
    const std::vector<std::int16_t> samples = Samples(c);
    // Rounds up, so that a short last block counts: 1293 frames in blocks of 256 give (1293 + 255)
    // / 256 = 6, the sixth holding 13 frames.
    const std::int64_t blocks = (c.frames + c.blockFrames - 1) / c.blockFrames;
    // A sentinel after the last block: nothing may be written there.
    std::vector<LaneTotals> totals(std::size_t(blocks + 1), LaneTotals{{1, 1}, {2, 2}, {3, 3}});
    // The real blocks start with the sentinel's values too, so totals added onto what was there,
    // or a block left out, would not match the scan.
    FoldLanes(samples.data(), c.frames, c.blockFrames, c.channels, c.width, totals.data());
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < c.channels; ++ch)
        {
            std::int16_t low = INT16_MAX;
            std::int16_t high = INT16_MIN;
            std::int64_t squares = 0;
            for (std::int64_t f = b * c.blockFrames;
                 f < std::min(c.frames, (b + 1) * c.blockFrames); ++f)
            {
                const std::int16_t s = samples[std::size_t(f * c.channels + ch)];
                low = std::min(low, s);
                high = std::max(high, s);
                // The shift rounds down, not towards zero: -1 stays -1 and adds 1, where -1 / 4
                // would add 0. The sums are compared exactly, so FoldLanes has to round the same
                // way. At -32768 each square is 8192 * 8192 = 2^26, and 32 of them already reach
                // 2^31, past a signed 32-bit lane.
                const std::int64_t quarter = s >> 2;
                squares += quarter * quarter;
            }
            const LaneTotals& t = totals[std::size_t(b)];
            ASSERT_EQ(t.low[ch], low) << "block " << b << ", channel " << ch;
            ASSERT_EQ(t.high[ch], high) << "block " << b << ", channel " << ch;
            ASSERT_EQ(t.squares[ch], squares) << "block " << b << ", channel " << ch;
        }
    }
    const LaneTotals& sentinel = totals.back();
    EXPECT_EQ(sentinel.low[0], 1);
    EXPECT_EQ(sentinel.high[1], 2);
    EXPECT_EQ(sentinel.squares[0], 3);
}

std::vector<LanesCase> Cases()
{
    std::vector<LanesCase> cases;
    // The short lengths sit around 8 and 16 samples, what an SSE2 and an AVX2 vector hold: 7 mono
    // frames do not fill even the narrow one, and 33 stereo frames are 66 samples, four wide
    // vectors and one frame over.
    const struct
    {
        const char* name;
        int channels;
        std::int64_t frames;
        std::int64_t blockFrames;
        bool allAtNegativeFullScale;
    } shapes[] = {
        {"mono_one_frame", 1, 1, 1, false},
        {"stereo_one_frame", 2, 1, 1, false},
        {"mono_short_of_a_vector", 1, 7, 7, false},
        {"stereo_short_of_a_wide_vector", 2, 7, 7, false},
        {"mono_one_wide_vector_and_one", 1, 17, 17, false},
        {"stereo_four_wide_vectors_and_a_frame", 2, 33, 33, false},
        {"stereo_a_summary_block", 2, 256, 256, false},
        {"mono_blocks_and_a_short_last", 1, 256 * 5 + 13, 256, false},
        {"stereo_blocks_and_a_short_last", 2, 256 * 5 + 13, 256, false},
        {"stereo_a_refresh_in_blocks", 2, 2205, 256, false},
        {"stereo_long_block", 2, 100003, 100003, false},
        {"mono_long_block_at_negative_full_scale", 1, 65536, 65536, true},
        {"stereo_long_block_at_negative_full_scale", 2, 65536, 65536, true},
    };
    for (const auto& shape : shapes)
    {
        for (const LaneWidth width : {LaneWidth::Sse2, LaneWidth::Avx2})
        {
            cases.push_back({std::string(width == LaneWidth::Sse2 ? "sse2_" : "avx2_") + shape.name,
                             width, shape.channels, shape.frames, shape.blockFrames,
                             shape.allAtNegativeFullScale});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pieces, SampleLanesTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LanesCase>& info)
                         { return info.param.name; });

TEST(SampleLanes, TheFastestWidthIsOneThisProcessorRuns)
{
    // Fails both ways: when AVX2 is chosen on a processor without it, and when it is passed over
    // on one that has it.
    EXPECT_EQ(FastestLaneWidth() == LaneWidth::Avx2, HasAvx2());
}
} // namespace
