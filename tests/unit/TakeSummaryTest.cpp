/*
 * Checks CTakeSummary, which reduces 16-bit interleaved samples to blocks holding lowest, highest
 * and mean square per channel. A table of synthetic takes drives the parameterised tests: each
 * generates its samples, folds them, and compares the summary with values worked out by plain
 * loops or with a second summary folded another way. The tests after the table pin exact block
 * edges, memory use, restarts and the decibel text. The lane width chosen through UseLanes is
 * shared by the summaries, so a test that changes it has to put it back.
 */
#include "engine/take/TakeSummary.h"

#include "engine/take/SampleLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Long enough for the blocks to double once: 8192 blocks of 256 frames end at frame 2097152.
constexpr std::int64_t kFrames = 2200000;

// One synthetic take and what its summary must report. The three vectors need one entry per
// channel, because the tests index them by channel without a bounds check.
struct SummaryCase
{
    // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    int channels;
    // A plain function pointer, so a lambda in the table can convert to it only if it captures
    // nothing.
    std::int16_t (*sample)(std::int64_t frame, int channel);
    // Magnitudes, not samples: a sample of -32768 gives 32768, which would not fit in 16 bits.
    std::vector<int> peaks;
    std::vector<std::int64_t> clipped;
    std::vector<std::string> texts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SummaryCase. Failure messages then show the case's name instead of the struct's raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

// A sawtooth that climbs from -1000 to 999 over 2000 frames and then drops back. Channels other
// than 0 get the negated value, 1000 down to -999, so the peak of 1000 comes from the negative
// side in one and the positive side in the other.
std::int16_t Ramp(std::int64_t frame, int channel)
{
    const auto value = static_cast<std::int16_t>(frame % 2000 - 1000);
    return channel == 0 ? value : static_cast<std::int16_t>(-value);
}

// Builds the take interleaved: the sample of channel ch in frame f sits at f * channels + ch. A
// stereo take is 4400000 samples.
std::vector<std::int16_t> Samples(const SummaryCase& c)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kFrames * c.channels));
    for (std::int64_t f = 0; f < kFrames; ++f)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            samples[static_cast<std::size_t>(f * c.channels + ch)] = c.sample(f, ch);
    }
    return samples;
}

// Gives the reference summary. Reset comes first because it sets how many channels Fold steps
// over; Fold's length is in frames, not samples.
CTakeSummary FoldedAtOnce(const SummaryCase& c, const std::vector<std::int16_t>& samples)
{
    CTakeSummary summary;
    summary.Reset(c.channels);
    summary.Fold(samples.data(), kFrames);
    return summary;
}

// Order matters for one row: RangesReadTheBlocksThatHoldTheirFrames takes ramp_mono by its index,
// 2, so new rows belong after it.
const std::vector<SummaryCase> kTakes = {
    {"silence_mono", 1, [](std::int64_t, int) -> std::int16_t { return 0; }, {0}, {0}, {"silent"}},
    {"silence_stereo",
     2,
     [](std::int64_t, int) -> std::int16_t { return 0; },
     {0, 0},
     {0, 0},
     {"silent", "silent"}},
    {"ramp_mono", 1, Ramp, {1000}, {0}, {"-30.3 dBFS"}},
    {"ramp_stereo_mirrored", 2, Ramp, {1000, 1000}, {0, 0}, {"-30.3 dBFS", "-30.3 dBFS"}},
    // Left swings between the two full-scale values, right at half scale.
    {"full_scale_square_stereo",
     2,
     [](std::int64_t f, int ch) -> std::int16_t
     {
         // 100 frames low, then 100 high. The 2200000 frames hold 11000 such periods, so 1100000
         // frames are high; the left channel clips in both halves, hence 2200000.
         const bool up = (f / 100) % 2 == 1;
         if (ch == 0)
             return up ? INT16_MAX : INT16_MIN;
         return up ? 16384 : -16384;
     },
     {32768, 16384},
     {2200000, 0},
     {"0.0 dBFS", "-6.0 dBFS"}},
    {"full_scale_square_mono_positive_only",
     1,
     [](std::int64_t f, int) -> std::int16_t { return (f / 100) % 2 == 1 ? INT16_MAX : 0; },
     {32767},
     {1100000},
     {"0.0 dBFS"}},
    // Every sample at -32768, the largest square there is: no lane of the sums may wrap.
    {"all_at_negative_full_scale_stereo",
     2,
     [](std::int64_t, int) -> std::int16_t { return INT16_MIN; },
     {32768, 32768},
     {kFrames, kFrames},
     {"0.0 dBFS", "0.0 dBFS"}},
    {"all_at_negative_full_scale_mono",
     1,
     [](std::int64_t, int) -> std::int16_t { return INT16_MIN; },
     {32768},
     {kFrames},
     {"0.0 dBFS"}},
    // One sample at -32768 in a quiet ramp; the other channel silent.
    {"one_clipped_sample_stereo",
     2,
     [](std::int64_t f, int ch) -> std::int16_t
     {
         if (ch == 1)
             return 0;
         // Frame 123457 lies in block 241 (frames 123392 to 123903), so at 512 frames a block just
         // that one may report clipping on the left channel.
         return f == 123457 ? INT16_MIN : Ramp(f, 0);
     },
     {32768, 0},
     {1, 0},
     {"0.0 dBFS", "silent"}},
};

class TakeSummaryTest : public testing::TestWithParam<SummaryCase>
{
};

// The counts must survive the doubling of the blocks: merging neighbours may lose neither a peak
// nor a clipped sample, nor count one twice.
TEST_P(TakeSummaryTest, HoldsThePeaksAndClippedSamplesOfEachChannel)
{
    const SummaryCase& c = GetParam();
    const CTakeSummary summary = FoldedAtOnce(c, Samples(c));
    EXPECT_EQ(summary.Frames(), kFrames);
    EXPECT_EQ(summary.BlockFrames(), 512) << "the blocks doubled once";
    std::int64_t total = 0;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_EQ(summary.Peak(ch), c.peaks[ch]);
        EXPECT_EQ(summary.Clipped(ch), c.clipped[ch]);
        EXPECT_EQ(CTakeSummary::DbfsText(summary.Peak(ch)), c.texts[ch]);
        total += c.clipped[ch];
    }
    EXPECT_EQ(summary.Clipped(), total);
}

// Recomputes the clipping of each block from the samples. Either end of the 16-bit range counts,
// so 32767 clips as -32768 does.
TEST_P(TakeSummaryTest, EachBlockMarksFullScaleOnlyWhereItsFramesReachIt)
{
    const SummaryCase& c = GetParam();
    const std::vector<std::int16_t> samples = Samples(c);
    const CTakeSummary summary = FoldedAtOnce(c, samples);
    for (std::int64_t first = 0; first < kFrames; first += summary.BlockFrames())
    {
        for (int ch = 0; ch < c.channels; ++ch)
        {
            bool clips = false;
            // The last block is cut at kFrames: it starts at frame 2199552 and holds 448 frames,
            // not 512.
            for (std::int64_t f = first; f < std::min(first + summary.BlockFrames(), kFrames); ++f)
            {
                const std::int16_t s = samples[static_cast<std::size_t>(f * c.channels + ch)];
                clips = clips || s == INT16_MAX || s == INT16_MIN;
            }
            CTakeSummary::Band band{};
            // Asking for one frame is enough, since Range answers with the whole block that holds
            // it.
            ASSERT_TRUE(summary.Range(ch, first, first + 1, band));
            ASSERT_EQ(band.Clips(), clips) << "block at frame " << first << ", channel " << ch;
        }
    }
}

TEST_P(TakeSummaryTest, EachBlockHoldsTheLowestAndHighestSampleOfItsFrames)
{
    const SummaryCase& c = GetParam();
    const std::vector<std::int16_t> samples = Samples(c);
    const CTakeSummary summary = FoldedAtOnce(c, samples);
    for (std::int64_t first = 0; first < kFrames; first += summary.BlockFrames())
    {
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Starts inverted, low at the maximum and high at the minimum, so the first sample
            // replaces both.
            CTakeSummary::Band expected{INT16_MAX, INT16_MIN};
            for (std::int64_t f = first; f < std::min(first + summary.BlockFrames(), kFrames); ++f)
            {
                const std::int16_t s = samples[static_cast<std::size_t>(f * c.channels + ch)];
                expected = {std::min(expected.low, s), std::max(expected.high, s)};
            }
            CTakeSummary::Band band{};
            ASSERT_TRUE(summary.Range(ch, first, first + 1, band));
            ASSERT_EQ(band, expected) << "block at frame " << first << ", channel " << ch;
        }
    }
}

TEST_P(TakeSummaryTest, ATakeFoldedInUnevenPiecesEqualsTheWholeFoldedAtOnce)
{
    const SummaryCase& c = GetParam();
    const std::vector<std::int16_t> samples = Samples(c);
    // Mostly lengths that leave a fold ending inside a block, with 63, 64 and 65 straddling a
    // power of two. One round is 36641 frames, so the take needs 603 folds.
    const std::int64_t pieces[] = {1, 7, 2205, 63, 64, 65, 4096, 1, 30011, 128};
    CTakeSummary grown;
    grown.Reset(c.channels);
    std::int64_t folded = 0;
    int refreshes = 0;
    for (std::size_t i = 0; folded < kFrames; ++i, ++refreshes)
    {
        // The last piece is shortened to what remains, so the folds end exactly at kFrames.
        const std::int64_t piece = std::min(pieces[i % std::size(pieces)], kFrames - folded);
        grown.Fold(samples.data() + folded * c.channels, piece);
        folded += piece;
    }
    EXPECT_GT(refreshes, 100);
    EXPECT_TRUE(grown == FoldedAtOnce(c, samples));
}

// The fastest summary is folded before the switch to SSE2; taken after it, both sides would use
// the same lanes and the comparison would prove nothing.
TEST_P(TakeSummaryTest, SseTwoLanesGiveTheSameSummaryAsTheFastest)
{
    const SummaryCase& c = GetParam();
    const std::vector<std::int16_t> samples = Samples(c);
    const CTakeSummary fastest = FoldedAtOnce(c, samples);
    // Every summary after this one reads with the fastest lanes again, whatever fails here.
    struct Restore
    {
        ~Restore() { CTakeSummary::UseLanes(FastestLaneWidth()); }
    } restore;
    CTakeSummary::UseLanes(LaneWidth::Sse2);
    EXPECT_TRUE(FoldedAtOnce(c, samples) == fastest);
}

TEST_P(TakeSummaryTest, EachRangeHoldsTheRootMeanSquareOfItsBlocks)
{
    const SummaryCase& c = GetParam();
    const std::vector<std::int16_t> samples = Samples(c);
    const CTakeSummary summary = FoldedAtOnce(c, samples);
    // Ranges start and end on block edges, because a partly covered block would bring in squares
    // from frames outside the range. The last range is the exception in length: it has only the
    // 448 frames of the filling block.
    const std::int64_t span = 3 * summary.BlockFrames();
    for (std::int64_t first = 0; first < kFrames; first += span)
    {
        const std::int64_t end = std::min(first + span, kFrames);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            double squares = 0;
            for (std::int64_t f = first; f < end; ++f)
            {
                const double s = samples[static_cast<std::size_t>(f * c.channels + ch)];
                squares += s * s;
            }
            // Divides by the frames actually present, so a filling block must count by its own
            // frames and not as a full 512.
            const double expected = std::sqrt(squares / double(end - first));
            CTakeSummary::Band band{};
            double rms = -1;
            // The tolerance is a thousandth of the level plus 4: about 37 at full scale, and 4 for
            // silence.
            ASSERT_TRUE(summary.Range(ch, first, end, band, &rms));
            // The squares are of samples to a quarter of their resolution.
            ASSERT_NEAR(rms, expected, 1e-3 * expected + 4)
                << "blocks from frame " << first << ", channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Takes, TakeSummaryTest, testing::ValuesIn(kTakes),
                         [](const testing::TestParamInfo<SummaryCase>& info)
                         { return info.param.name; });

TEST(TakeSummary, RangesReadTheBlocksThatHoldTheirFrames)
{
    const CTakeSummary summary = FoldedAtOnce(kTakes[2], Samples(kTakes[2]));
    CTakeSummary::Band band{};
    // Blocks of 512 frames: the first holds the ramp's frames 0 to 511.
    ASSERT_TRUE(summary.Range(0, 0, 64, band));
    EXPECT_EQ(band, (CTakeSummary::Band{-1000, -489}));
    // Touches blocks 3 and 4, frames 1536 to 2559. The ramp reaches 999 at frame 1999 and restarts
    // at -1000 at frame 2000, so both extremes appear.
    ASSERT_TRUE(summary.Range(0, 1900, 2100, band));
    EXPECT_EQ(band, (CTakeSummary::Band{-1000, 999})) << "across the ramp's step";
    // The last block is still filling: frames 2199552 to 2199999.
    ASSERT_TRUE(summary.Range(0, 2199990, 2300000, band));
    EXPECT_EQ(band, (CTakeSummary::Band{552, 999}));
    // Frame 2200000 falls within the span of the last block, yet the answer is false: what counts
    // is the frames folded, not the block's reach.
    EXPECT_FALSE(summary.Range(0, kFrames, kFrames + 100, band)) << "not folded yet";
}

TEST(TakeSummary, AScanReadsTheTakesOwnSamplesWhereABlockWouldWidenThem)
{
    // A ramp of 100 stereo frames: left n, right -2n.
    std::vector<std::int16_t> samples(2 * 100);
    for (std::size_t f = 0; f < 100; ++f)
    {
        samples[2 * f] = static_cast<std::int16_t>(f);
        samples[2 * f + 1] = static_cast<std::int16_t>(-2 * int(f));
    }
    SampleBuffer take;
    take.channels = 2;
    take.samples = samples.data();
    double rms = -1;
    // The end is exclusive: frames 10, 11 and 12 are read. A block would have answered with the
    // whole ramp, 0 to 99.
    EXPECT_EQ(CTakeSummary::Scan(take, 0, 10, 13, rms), (CTakeSummary::Band{10, 12}));
    EXPECT_NEAR(rms, std::sqrt((100.0 + 121 + 144) / 3), 4);
    EXPECT_EQ(CTakeSummary::Scan(take, 1, 99, 100, rms), (CTakeSummary::Band{-198, -198}));
    EXPECT_NEAR(rms, 198, 4);
}

TEST(TakeSummary, MemoryStaysTheSameAsTheTakeGrowsTenfold)
{
    std::vector<std::int16_t> second(2 * 44100, 1200);
    CTakeSummary summary;
    summary.Reset(2);
    summary.Fold(second.data(), 44100);
    const std::size_t early = summary.MemoryBytes();
    // 151 seconds in all, 6659100 frames. 8192 blocks of 512 frames end at 4194304, so the blocks
    // double twice, from 256 to 1024 frames, while their number stays put.
    for (int s = 0; s < 150; ++s)
        summary.Fold(second.data(), 44100);
    EXPECT_EQ(summary.MemoryBytes(), early);
    EXPECT_EQ(summary.BlockFrames(), 1024);
    // 8192 blocks of two channels, each a band (4 bytes) and a mean square (4 bytes).
    EXPECT_LE(early, std::size_t{136 * 1024});
}

TEST(TakeSummary, FollowsTheRecordedCountAndStartsAgainWithANewTake)
{
    std::vector<std::int16_t> samples(2 * 10000);
    // Left counts up 0 to 9999 and right mirrors it. The two branches meet as an unsigned size_t,
    // and the narrowing to 16 bits brings the negative value back.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? i / 2 : -int(i / 2));
    SampleBuffer take;
    take.channels = 2;
    take.samples = samples.data();
    CTakeSummary followed;
    // Counts samples over both channels, so 2048 means 1024 frames. The repeated 2048 checks that
    // following without new samples adds nothing.
    for (const std::int32_t recorded : {0, 2048, 2048, 6000, 20000})
    {
        take.recorded.store(recorded);
        followed.Follow(take);
        EXPECT_EQ(followed.Frames(), recorded / 2);
    }
    CTakeSummary whole;
    whole.Reset(2);
    whole.Fold(samples.data(), 10000);
    EXPECT_TRUE(followed == whole);
    EXPECT_EQ(followed.Peak(0), 9999);
    EXPECT_EQ(followed.Peak(1), 9999);

    // A new take in the same storage: fewer samples than were folded.
    take.recorded.store(200);
    // The count falling from 20000 to 200 starts the summary again; the peak of 99 shows that
    // nothing of the old 9999 is left.
    followed.Follow(take);
    EXPECT_EQ(followed.Frames(), 100);
    EXPECT_EQ(followed.Peak(0), 99);
    // A mono take.
    take.channels = 1;
    take.recorded.store(300);
    // Here the count rises from 200 to 300, so only the changed channel count can tell that this
    // is another take.
    followed.Follow(take);
    EXPECT_EQ(followed.Channels(), 1);
    EXPECT_EQ(followed.Frames(), 300);
}

struct DbfsCase
{
    const char* name;
    int peak;
    const char* text;
};

class DbfsTextTest : public testing::TestWithParam<DbfsCase>
{
};

// The text is 20 * log10(peak / 32768) rounded to a tenth: 8137 gives -12.0997, hence -12.1, where
// cutting off would give -12.0. Peak 0 has no logarithm and reads "silent", and 32767 must give
// "0.0", not "-0.0".
TEST_P(DbfsTextTest, WritesTheTenthWithAPoint)
{
    EXPECT_EQ(CTakeSummary::DbfsText(GetParam().peak), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Peaks, DbfsTextTest,
                         testing::Values(DbfsCase{"silent", 0, "silent"},
                                         DbfsCase{"least_step", 1, "-90.3 dBFS"},
                                         DbfsCase{"three", 3, "-80.8 dBFS"},
                                         DbfsCase{"quiet_ramp", 1000, "-30.3 dBFS"},
                                         DbfsCase{"quarter_scale", 8192, "-12.0 dBFS"},
                                         DbfsCase{"just_past_minus_twelve", 8137, "-12.1 dBFS"},
                                         DbfsCase{"half_scale", 16384, "-6.0 dBFS"},
                                         DbfsCase{"rounds_to_minus_tenth", 32392, "-0.1 dBFS"},
                                         DbfsCase{"highest_positive", 32767, "0.0 dBFS"},
                                         DbfsCase{"full_scale", 32768, "0.0 dBFS"}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
