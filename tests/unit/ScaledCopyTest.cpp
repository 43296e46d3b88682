// The edited sample's arithmetic, every kernel against the plain model over every sample
// value: each offset and scale of the table, each of the 65,536 values on each channel, in
// pieces that start and end anywhere within the kernels' vectors.
#include "engine/take/ScaledCopy.h"

#include "engine/take/TakeEdit.h"
#include "tests/support/EditModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr std::int64_t kValues = 65536;

// Every sample value on each channel: rising on the first, falling on the second.
std::vector<std::int16_t> EveryValue(int channels)
{
    std::vector<std::int16_t> take;
    for (std::int64_t v = 0; v < kValues; ++v)
        for (int c = 0; c < channels; ++c)
            take.push_back(std::int16_t(c == 0 ? v - 32768 : 32767 - v));
    return take;
}

struct ScaleRow
{
    std::string name;
    int channels;
    double offsets[2];
    double scale;
};

void PrintTo(const ScaleRow& row, std::ostream* os)
{
    *os << row.name;
}

struct KernelRow
{
    const char* name;
    ScaleKernel kernel;
};

void PrintTo(const KernelRow& row, std::ostream* os)
{
    *os << row.name;
}

class ScaledCopyTable : public testing::TestWithParam<std::tuple<KernelRow, ScaleRow>>
{
};

TEST_P(ScaledCopyTable, EveryValueIsTheModels)
{
    const auto& [kernel, row] = GetParam();
    if (!KernelRuns(kernel.kernel))
        GTEST_SKIP() << "this processor does not run " << kernel.name;
    const std::vector<std::int16_t> take = EveryValue(row.channels);
    std::vector<std::int16_t> out(take.size(), 0x5A5A);
    // Pieces of 1 to 40 frames, so that every kernel meets every start and every tail.
    std::int64_t frame = 0;
    for (std::int64_t piece = 1; frame < kValues; piece = piece % 40 + 1)
    {
        const std::int64_t frames = std::min(piece, kValues - frame);
        ScaledCopy(kernel.kernel, take.data() + frame * row.channels, frames, row.channels,
                   row.offsets, row.scale, out.data() + frame * row.channels);
        frame += frames;
    }
    for (std::size_t n = 0; n < take.size(); ++n)
        ASSERT_EQ(out[n],
                  fixtures::NearestSample(take[n], row.offsets[n % row.channels], row.scale))
            << "sample " << take[n] << " of channel " << n % row.channels;
}

const KernelRow kKernels[] = {{"plain", ScaleKernel::Plain},
                              {"sse2", ScaleKernel::Sse2},
                              {"avx2", ScaleKernel::Avx2},
                              {"avx512", ScaleKernel::Avx512}};

const ScaleRow kScales[] = {
    {"unity", 2, {0, 0}, 1},
    // Every result a tie: rounded to even, as the model rounds.
    {"half_offsets_ties", 2, {0.5, -0.5}, 1},
    {"half_gain_ties", 1, {0, 0}, 0.5},
    // Every odd value a hair either side of a half, nearer than single precision sees.
    {"just_past_the_ties", 1, {0, 0}, 0.5 + 0x1p-40},
    {"just_short_of_the_ties", 2, {0x1p-30, -0x1p-30}, 0.5},
    // Every odd value past a half by 1.5625 · 2^-24 of itself: the loudest lie just beyond
    // the fused kernel's bound, from the scale's rounding, and go through as it rounds them.
    {"at_the_single_bounds_edge", 1, {0, 0}, 0.5 + 0x1.9p-24},
    // A normalising gain by which 972 gives 9731.4996: single precision rounded it up.
    {"normalised_972_to_minus_1_dbfs", 1, {0, 0}, 10.01183090187404},
    {"louder_with_offsets", 2, {12.5, -7.25}, 1.37},
    {"normalised_quiet_take", 2, {-3.0625, 1.75}, 29.203},
    {"clipping_gain", 1, {0, 0}, 3},
    {"nearly_silent", 2, {100, -100}, 0.0001},
    {"inverted", 2, {0, 0}, -1},
    {"large_offsets", 2, {30000, -30000}, 0.9},
    // Past what the conversion to 32 bits holds, where it gives no sample of its own.
    {"loud_within_the_conversion", 2, {1, -1}, 40000},
    {"beyond_the_conversion", 2, {1, -1}, 1.0e6},
    {"silenced", 1, {0, 0}, 0},
    // -1/3 as a double lies 2^-54 / 3 short of it: 21842 gives 32763.5 less 2.8e-17, which
    // extended precision rounded onto the tie.
    {"a_third_off_by_one_and_a_half", 1, {-1.0 / 3, 0}, 1.5},
    // A DC offset as a take's mean gives it: low bits far below those of the samples.
    {"a_mean_off_stereo", 2, {-1234567.0 / 44100, 987654.0 / 48000}, 1.37},
};

INSTANTIATE_TEST_SUITE_P(Values, ScaledCopyTable,
                         testing::Combine(testing::ValuesIn(kKernels), testing::ValuesIn(kScales)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

struct RampRow
{
    std::string name;
    int channels;
    double offsets[2];
    double gain;
    std::int64_t span;
    std::int64_t count;
    int direction;
};

void PrintTo(const RampRow& row, std::ostream* os)
{
    *os << row.name;
}

class RampedCopyTable : public testing::TestWithParam<std::tuple<KernelRow, RampRow>>
{
};

// Every kernel through a fade, each frame with a scale of its own, from the row's count to
// the fade's end, in pieces that start and end anywhere within the kernels' vectors.
TEST_P(RampedCopyTable, EveryFrameIsTheModels)
{
    const auto& [kernel, row] = GetParam();
    if (!KernelRuns(kernel.kernel))
        GTEST_SKIP() << "this processor does not run " << kernel.name;
    const std::int64_t frames = row.direction > 0 ? row.span - row.count + 1 : row.count + 1;
    std::vector<std::int16_t> take(std::size_t(frames * row.channels));
    for (std::size_t n = 0; n < take.size(); ++n)
        take[n] = fixtures::Scatter(std::int64_t(n));
    std::vector<std::int16_t> out(take.size(), 0x5A5A);
    std::int64_t frame = 0;
    // Pieces of 1 to 97 frames: up to two of the widest kernel's steps of mono and a tail.
    for (std::int64_t piece = 1; frame < frames; piece = piece % 97 + 1)
    {
        const std::int64_t n = std::min(piece, frames - frame);
        const Ramp ramp{row.gain, row.span, row.count + row.direction * frame, row.direction};
        RampedCopy(kernel.kernel, take.data() + frame * row.channels, n, row.channels, row.offsets,
                   ramp, out.data() + frame * row.channels);
        frame += n;
    }
    for (std::size_t n = 0; n < take.size(); ++n)
    {
        const std::int64_t count = row.count + row.direction * std::int64_t(n / row.channels);
        ASSERT_EQ(out[n], fixtures::NearestSample(take[n], row.offsets[n % row.channels], row.gain,
                                                  count, row.span))
            << "sample " << take[n] << " at count " << count << " of " << row.span;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RampedCopyTable,
    testing::Combine(
        testing::ValuesIn(kKernels),
        testing::Values(
            RampRow{"in_over_every_value_stereo", 2, {0, 0}, 1.0, 65535, 0, 1},
            RampRow{"out_louder_with_offsets_stereo", 2, {12.5, -7.25}, 1.37, 40000, 40000, -1},
            RampRow{"in_with_large_offsets_mono", 1, {30000.5, 0}, 1.0, 65535, 0, 1},
            RampRow{"normalising_fade_of_100_ms_mono", 1, {0.25, 0}, 10.01183090187404, 4410, 0, 1},
            // Ties in every frame whose count shares a factor with the span, to even.
            RampRow{"ties_in_a_fade_of_1024_frames_mono", 1, {0, 0}, 1.0, 1024, 0, 1},
            RampRow{
                "ties_in_a_fade_out_of_1024_frames_stereo", 2, {0.5, -0.5}, 1.0, 1024, 1024, -1},
            // A span past what the kernels' floats count: the plain code alone.
            RampRow{"span_past_single_precision_mono",
                    1,
                    {0, 0},
                    0.9,
                    (1 << 24) + 3,
                    (1 << 24) - 4997,
                    1},
            // Results a hair either side of a half, that each kernel hands to the plain code.
            RampRow{"a_third_off_by_one_and_a_half_stereo",
                    2,
                    {-1.0 / 3, 1.0 / 3},
                    1.5,
                    30000,
                    30000,
                    -1})),
    [](const auto& info)
    { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

struct FadeRow
{
    std::string name;
    int channels;
    std::int64_t first;
    std::int64_t end;
    std::int64_t fadeIn;
    std::int64_t fadeOut;
    double gain;
    double offsets[2];
};

void PrintTo(const FadeRow& row, std::ostream* os)
{
    *os << row.name;
}

class FadedRenderTable : public testing::TestWithParam<FadeRow>
{
};

// Through the fades, where every frame has a scale of its own, and between them.
TEST_P(FadedRenderTable, EveryValueIsTheModels)
{
    const FadeRow& row = GetParam();
    const std::vector<std::int16_t> take = EveryValue(row.channels);
    TakeEdit edit;
    edit.first = row.first;
    edit.end = row.end;
    edit.fadeInFrames = row.fadeIn;
    edit.fadeOutFrames = row.fadeOut;
    edit.gain = row.gain;
    edit.offsets = {row.offsets[0], row.offsets[1]};
    std::vector<std::int16_t> out(std::size_t(edit.Frames() * row.channels), 0x5A5A);
    for (std::int64_t from = 0; from < edit.Frames(); from += 1001)
        edit.Render(take.data(), row.channels, from,
                    std::min<std::int64_t>(1001, edit.Frames() - from),
                    out.data() + from * row.channels);
    EXPECT_EQ(out, fixtures::EditModel(take.data(), row.channels, edit));
}

INSTANTIATE_TEST_SUITE_P(
    Values, FadedRenderTable,
    testing::Values(
        FadeRow{
            "fades_over_every_value_stereo", 2, 0, kValues, kValues / 2, kValues / 2, 1.0, {0, 0}},
        FadeRow{"fades_gain_and_offsets_stereo", 2, 0, kValues, 40000, 30000, 1.37, {12.5, -7.25}},
        FadeRow{"short_fades_trimmed_mono", 1, 3, kValues - 5, 44, 441, 0.77, {-0.5, 0}},
        FadeRow{
            "long_fades_gain_and_offsets_stereo", 2, 0, kValues, 30000, 20000, 1.37, {12.5, -7.25}},
        // 17 / 44 of -17226 is -6655.5 exactly: a tie, to even, which a rounded scale misses.
        FadeRow{"ties_through_a_fade_in_mono", 1, 0, kValues, 44, 0, 1.0, {0, 0}},
        FadeRow{"ties_where_the_fades_meet_stereo", 2, 0, 1000, 600, 700, 0.5, {0.5, -0.5}},
        // A normalising gain through fades of 100 ms: many results lie near a half.
        FadeRow{"normalising_fades_mono", 1, 7, kValues, 4410, 4410, 10.01183090187404, {0.25, 0}},
        FadeRow{"fades_longer_than_the_kept_take", 2, 1000, 1100, 500, 700, 2.5, {3, 4}},
        // Offsets whose product with each frame's scale weighs in the lanes' own bound.
        FadeRow{"large_offsets_through_a_fade_stereo",
                2,
                0,
                kValues,
                kValues,
                0,
                1.0,
                {30000.5, -30000.5}},
        FadeRow{"large_offsets_through_both_fades_stereo",
                2,
                0,
                kValues,
                30000,
                30000,
                1.37,
                {20000.3, -25000.7}},
        // Each fraction of a fade that makes (3s + 1) / 2 a half lands just short of it, and
        // (3s - 1) / 2 just past it.
        FadeRow{"a_third_off_through_both_fades_stereo",
                2,
                0,
                kValues,
                30000,
                30000,
                1.5,
                {-1.0 / 3, 1.0 / 3}},
        FadeRow{"a_third_off_where_the_fades_meet_mono",
                1,
                0,
                kValues,
                40000,
                40000,
                1.5,
                {-1.0 / 3, 0}}),
    [](const auto& info) { return info.param.name; });

struct ExactRow
{
    std::string name;
    std::int16_t sample;
    double offset;
    double gain;
    std::int64_t count;
    std::int64_t span;
};

void PrintTo(const ExactRow& row, std::ostream* os)
{
    *os << row.name;
}

class ExactSampleTable : public testing::TestWithParam<ExactRow>
{
};

// One result at a time, each within a hair of a half or of full scale, by both ways in.
TEST_P(ExactSampleTable, IsTheModels)
{
    const ExactRow& row = GetParam();
    const std::int16_t model =
        fixtures::NearestSample(row.sample, row.offset, row.gain, row.count, row.span);
    EXPECT_EQ(ExactSample(row.sample, row.offset, row.gain, row.count, row.span), model);
    EXPECT_EQ(FadedSample(row.sample, row.offset, row.gain, row.count, row.span), model);
}

// The longest even span there can be.
constexpr std::int64_t kHugeSpan = (std::int64_t(1) << 53) - 2;

INSTANTIATE_TEST_SUITE_P(
    Values, ExactSampleTable,
    testing::Values(
        ExactRow{"a_third_off_just_short_of_a_tie", 21842, -1.0 / 3, 1.5, 1, 1},
        ExactRow{"a_third_off_just_past_a_tie", 21842, 1.0 / 3, 1.5, 1, 1},
        ExactRow{"a_third_off_through_a_fraction", 21842, -1.0 / 3, 1.5, 3, 7},
        ExactRow{"a_third_off_inverted", 21842, -1.0 / 3, -1.5, 1, 1},
        ExactRow{"a_tie_to_even", 5, 0, 0.5, 1, 1},
        ExactRow{"a_tiny_offset_below_a_tie_to_even", 5, 1e-30, 0.5, 1, 1},
        ExactRow{"a_tiny_offset_below_a_tie_to_odd", 32763, 1e-30, 0.5, 1, 1},
        ExactRow{"a_tiny_offset_above_a_tie_to_odd", 5, -1e-30, 0.5, 1, 1},
        ExactRow{"a_tiny_offset_above_a_tie_inverted", -3, -1e-30, -0.5, 1, 1},
        ExactRow{"a_huge_offset_by_a_tiny_gain_above", 1, -0x1p400, 0x1.8p-400, 1, 1},
        ExactRow{"a_huge_offset_by_a_tiny_gain_below", -1, -0x1p400, 0x1.8p-400, 1, 1},
        ExactRow{"a_tie_in_a_huge_span", 3, 0, 1, kHugeSpan / 2, kHugeSpan},
        ExactRow{"short_of_a_tie_in_a_huge_span", 3, 0, 1, kHugeSpan / 2 - 1, kHugeSpan},
        ExactRow{"a_huge_span_less_one", -3, 0, 0.5, kHugeSpan - 1, kHugeSpan},
        ExactRow{"a_third_off_in_a_huge_span", 21842, -1.0 / 3, 1.5, kHugeSpan - 1, kHugeSpan},
        ExactRow{"a_tie_at_full_scale", 32767, -0.5, 1, 1, 1},
        ExactRow{"a_tie_below_full_scale", -32768, 0.5, 1, 1, 1},
        ExactRow{"a_tie_to_full_scale_below", -32767, 0.5, 1, 1, 1},
        ExactRow{"a_tie_past_full_scale", -32768, 32767.5, 1, 1, 1},
        ExactRow{"far_past_full_scale", 32767, -32768, 0x1p400, 1, 1},
        ExactRow{"far_below_full_scale", -32768, 32767, 0x1p400, 5, 9},
        ExactRow{"a_hair_inside_full_scale_with_a_third", -21845, 1.0 / 3, 1.5, 1, 1},
        ExactRow{"silenced_by_the_fade", 32767, -1.0 / 3, 1.5, 0, 44},
        ExactRow{"silenced_by_the_gain", 32767, -1.0 / 3, 0, 1, 1},
        // -16383.5 exactly, which double precision guesses as the odd -16383: down to even.
        ExactRow{"a_tie_below_the_guess", -23405, 0, 1, 7, 10}),
    [](const auto& info) { return info.param.name; });
} // namespace
