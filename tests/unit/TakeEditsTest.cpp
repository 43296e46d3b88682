// The edits of a take against a plain model: each edited sample computed on its own from
// the take, the kept range, the fades, the offsets and the gain.
#include "engine/take/TakeEdits.h"

#include "engine/take/EditHistory.h"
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
// The summary's blocks: 256 frames while a take is short.
constexpr std::int64_t kBlock = CTakeSummary::kFirstBlockFrames;

// Samples are interleaved: channel c of frame f is at f * channels + c, so frame 3 of a stereo
// take holds samples 6 and 7.
struct Take
{
    // Must be at least 1, because `Frames` divides by it.
    int channels;
    std::vector<std::int16_t> samples;

    std::int64_t Frames() const { return std::int64_t(samples.size()) / channels; }
    // Folds every frame into a fresh summary at each call, so it matches `samples` as they are
    // now. A test that needs a summary lagging behind its take builds one by hand.
    CTakeSummary Summary() const
    {
        CTakeSummary summary;
        summary.Reset(channels);
        summary.Fold(samples.data(), Frames());
        return summary;
    }
};

// Silence, with `level` on channel `channel` of the frames [first, end).
Take Burst(int channels, std::int64_t frames, std::int64_t first, std::int64_t end, int channel,
           std::int16_t level)
{
    // The vector starts as zeros, which is the silence; an empty burst (`first` equal to `end`)
    // therefore leaves a silent take.
    Take take{channels, std::vector<std::int16_t>(std::size_t(frames * channels))};
    for (std::int64_t f = first; f < end; ++f)
        take.samples[std::size_t(f * channels + channel)] = level;
    return take;
}

// Renders the whole edit the way playback would, so a fade or gain that went wrong at the seam
// between two pieces shows up in the comparison with the model.
std::vector<std::int16_t> Rendered(const Take& take, const TakeEdit& edit)
{
    // Filled with a marker instead of zeros, so that a sample Render leaves unwritten does not
    // pass for silence.
    std::vector<std::int16_t> out(std::size_t(edit.Frames() * take.channels), 0x5A5A);
    // In uneven pieces, as the play callback asks for them.
    for (std::int64_t from = 0; from < edit.Frames(); from += 37)
    {
        // The last piece is cut to what remains: an edit of 1000 frames takes 27 pieces of 37 and
        // one of a single frame.
        const std::int64_t frames = std::min<std::int64_t>(37, edit.Frames() - from);
        // Render is given the start of the recorded samples each time; `from` counts in frames of
        // the edited take, so it is also the place in `out`.
        edit.Render(take.samples.data(), take.channels, from, frames,
                    out.data() + from * take.channels);
    }
    return out;
}

// The first and last sound frames, by a scan of every sample.
std::optional<FrameSpan> ScannedSound(const Take& take, std::int64_t first, std::int64_t end,
                                      int threshold)
{
    // Stays empty when no sample reaches the threshold, which is how "no sound" is told from a
    // span.
    std::optional<FrameSpan> span;
    for (std::int64_t f = first; f < end; ++f)
        for (int c = 0; c < take.channels; ++c)
            if (std::abs(int(take.samples[std::size_t(f * take.channels + c)])) >= threshold)
            {
                // `first` is set once, while `end` moves on with each loud sample, so quiet
                // stretches between two sounds belong to the span. Any one channel at the
                // threshold makes the frame sound.
                if (!span)
                    span = FrameSpan{f, f + 1};
                span->end = f + 1;
            }
    return span;
}

// The magnitude is 32768 * 10^(dB / 20), to the nearest whole number: -50 dB gives 103.6, so 104,
// and -45 dB gives 184.3, so 184.
TEST(TakeEdit, MagnitudesOfLevels)
{
    EXPECT_EQ(MagnitudeAt(-45), 184);
    EXPECT_EQ(MagnitudeAt(-50), 104);
    // One more than the largest positive sample, so at 0 dB only a sample of -32768 reaches the
    // threshold.
    EXPECT_EQ(MagnitudeAt(0), 32768);
    EXPECT_EQ(MagnitudeAt(-6), 16423);
}

// The ramp starts at -32768 and climbs by 97 a sample, wrapping twice, so it spreads over nearly
// the full range on both channels. An edit that changes nothing must hand these back without any
// rounding.
TEST(TakeEdit, WholeTakeIsTheTakeBitForBit)
{
    Take take{2, {}};
    for (int i = 0; i < 2000; ++i)
        take.samples.push_back(std::int16_t(i * 97 % 65536 - 32768));
    const TakeEdit whole = TakeEdit::Whole(take.Frames());
    EXPECT_TRUE(whole.ChangesNoSample());
    EXPECT_EQ(Rendered(take, whole), take.samples);
}

// The row describes the take and the search but no expected answer; that comes from `ScannedSound`
// on the same take.
struct SoundRow
{
    std::string name;
    int channels;
    std::int64_t frames;
    // The burst of sound: its frames, channel and level.
    std::int64_t burstFirst;
    // One past the last loud frame, as for all frame ranges here.
    std::int64_t burstEnd;
    int channel;
    std::int16_t level;
    // Where the search looks, and its threshold.
    std::int64_t first;
    std::int64_t end;
    // A sample magnitude on the scale of `MagnitudeAt`, where reaching it exactly counts as sound.
    int threshold;
};

// GoogleTest finds this by its argument's type and prints the row's name on a failure, instead of
// the row's bytes.
void PrintTo(const SoundRow& row, std::ostream* os)
{
    *os << row.name;
}

class FindSoundTable : public testing::TestWithParam<SoundRow>
{
};

// `FindSound` has the summary to go by, the scan has none; the two must still agree to the frame,
// on the found span as well as on finding nothing.
TEST_P(FindSoundTable, FindsWhatAScanFinds)
{
    const SoundRow& row = GetParam();
    const Take take =
        Burst(row.channels, row.frames, row.burstFirst, row.burstEnd, row.channel, row.level);
    const CTakeSummary summary = take.Summary();
    const std::optional<FrameSpan> found =
        FindSound(summary, take.samples.data(), row.first, row.end, row.threshold);
    const std::optional<FrameSpan> scanned = ScannedSound(take, row.first, row.end, row.threshold);
    // Has to stop the test, since the lines below would otherwise read an empty optional.
    ASSERT_EQ(found.has_value(), scanned.has_value());
    if (scanned)
    {
        EXPECT_EQ(found->first, scanned->first);
        EXPECT_EQ(found->end, scanned->end);
    }
}

// The rows put the sound and the search bounds at and around block edges. In
// "range_inside_the_sound" the burst is frames 10 to 306 and the search starts at 20, in the same
// block as the burst's start; the answer must begin at 20, not at 10. The rows with levels 104 and
// 103 pin the threshold as inclusive.
const std::vector<SoundRow> kSoundRows = {
    {"inside_one_block", 1, 4 * kBlock, 300, 400, 0, 5000, 0, 4 * kBlock, 104},
    {"at_a_block_edge", 2, 4 * kBlock, kBlock, 2 * kBlock, 1, 5000, 0, 4 * kBlock, 104},
    {"last_frame_of_a_block", 2, 4 * kBlock, kBlock - 1, kBlock, 0, -5000, 0, 4 * kBlock, 104},
    {"first_and_last_frames", 1, 3 * kBlock + 5, 0, 3 * kBlock + 5, 0, 200, 0, 3 * kBlock + 5, 104},
    {"exactly_at_the_threshold", 2, 2 * kBlock, 10, 11, 1, 104, 0, 2 * kBlock, 104},
    {"one_below_the_threshold", 2, 2 * kBlock, 10, 11, 1, 103, 0, 2 * kBlock, 104},
    {"full_scale_negative", 1, 2 * kBlock, 7, 9, 0, INT16_MIN, 0, 2 * kBlock, 32768},
    {"silent_take", 2, 5 * kBlock, 0, 0, 0, 0, 0, 5 * kBlock, 104},
    {"sound_outside_the_range", 1, 6 * kBlock, 10, 20, 0, 9000, kBlock + 3, 5 * kBlock, 104},
    {"range_inside_the_sound", 1, 6 * kBlock, 10, kBlock + 50, 0, 9000, 20, 5 * kBlock - 7, 104},
    {"shorter_than_a_block", 2, 100, 40, 60, 0, 1000, 0, 100, 104},
};

INSTANTIATE_TEST_SUITE_P(Edits, FindSoundTable, testing::ValuesIn(kSoundRows),
                         [](const auto& info) { return info.param.name; });

// Only the first 256 of 768 frames are folded, and the sound is the single frame 521. The summary
// knows nothing of it, so it can be found only by reading the samples.
TEST(TakeEdit, FindSoundReadsFramesTheSummaryHasNotFolded)
{
    const Take take = Burst(1, 3 * kBlock, 2 * kBlock + 9, 2 * kBlock + 10, 0, 8000);
    CTakeSummary summary;
    summary.Reset(1);
    summary.Fold(take.samples.data(), kBlock);
    const std::optional<FrameSpan> found =
        FindSound(summary, take.samples.data(), 0, take.Frames(), 104);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 2 * kBlock + 9);
    EXPECT_EQ(found->end, 2 * kBlock + 10);
}

// The trim of the manual page at 44100 Hz: -50 dBFS, 10 ms and 25 ms of pads, fades of 1 ms
// and 10 ms.
constexpr SilenceTrim kUsualTrim{104, 441, 1102, {44, 441}};
// Short pads, fades longer than the frames they keep.
constexpr SilenceTrim kLongFades{104, 10, 10, {500, 700}};

// A row gives both what goes in (sound, earlier trim, settings) and the resulting span and fades,
// worked out by hand.
struct TrimRow
{
    std::string name;
    int channels;
    std::int64_t frames;
    FrameSpan sound;
    // An earlier trim to these frames, or the whole take when empty.
    FrameSpan kept;
    // Its fades serve for the earlier trim too, when the row has one.
    SilenceTrim trim;
    // What stays, and its fades.
    FrameSpan stays;
    // These are the lengths as stored in the edit, which may exceed what is kept:
    // "fades_longer_than_kept" keeps 70 frames and still expects 500 and 700. An edge that is the
    // take's own expects 0.
    EdgeFades fades;
};

void PrintTo(const TrimRow& row, std::ostream* os)
{
    *os << row.name;
}

class TrimSilenceTable : public testing::TestWithParam<TrimRow>
{
};

// The burst is on the last channel, so a stereo row fails if only the first channel is searched.
// The span and fades are checked against the row, the rendered samples against the model.
TEST_P(TrimSilenceTable, KeepsTheSoundAndItsPads)
{
    const TrimRow& row = GetParam();
    Take take =
        Burst(row.channels, row.frames, row.sound.first, row.sound.end, row.channels - 1, 12000);
    TakeEdit edit = TakeEdit::Whole(take.Frames());
    if (row.kept.end > 0)
        edit = TrimToSelection(edit, row.kept.first, row.kept.end, take.Frames(), row.trim.fades);
    const std::optional<TakeEdit> trimmed =
        TrimSilence(edit, take.Summary(), take.samples.data(), take.Frames(), row.trim);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->first, row.stays.first);
    EXPECT_EQ(trimmed->end, row.stays.end);
    EXPECT_EQ(trimmed->fadeInFrames, row.fades.inFrames);
    EXPECT_EQ(trimmed->fadeOutFrames, row.fades.outFrames);
    EXPECT_EQ(Rendered(take, *trimmed),
              fixtures::EditModel(take.samples.data(), take.channels, *trimmed));
}

// With the usual trim, sound at 1000 to 2000 keeps 1000 - 441 = 559 to 2000 + 1102 = 3102. Sound
// starting at 100 would need a start before the take, so it is held at 0 and gets no fade in. In
// the last row the pads would again reach 559 and 3102, but the earlier trim holds them to 950 and
// 2100.
const std::vector<TrimRow> kTrimRows = {
    {"pads_inside_the_take", 2, 5120, {1000, 2000}, {}, kUsualTrim, {559, 3102}, {44, 441}},
    {"head_pad_past_start", 1, 5120, {100, 2000}, {}, kUsualTrim, {0, 3102}, {0, 441}},
    {"tail_pad_past_end", 2, 1024, {500, 1014}, {}, kUsualTrim, {59, 1024}, {44, 0}},
    {"no_pads_no_fades", 1, 2048, {256, 512}, {}, {104, 0, 0, {}}, {256, 512}, {0, 0}},
    {"fades_longer_than_kept", 2, 2048, {900, 950}, {}, kLongFades, {890, 960}, {500, 700}},
    {"in_earlier_trim", 1, 5120, {1000, 2000}, {950, 2100}, kUsualTrim, {950, 2100}, {44, 441}},
};

INSTANTIATE_TEST_SUITE_P(Edits, TrimSilenceTable, testing::ValuesIn(kTrimRows),
                         [](const auto& info) { return info.param.name; });

// The level is 103, one under the threshold, so the take is not all zeros and yet counts as
// silent. The result is then no edit at all, not an edit that keeps zero frames.
TEST(TakeEdit, TrimSilenceOfASilentTakeKeepsNothingNew)
{
    const Take take = Burst(2, 4 * kBlock, 0, 4 * kBlock, 0, 103);
    EXPECT_FALSE(TrimSilence(TakeEdit::Whole(take.Frames()), take.Summary(), take.samples.data(),
                             take.Frames(), kUsualTrim));
}

TEST(TakeEdit, TrimToSelectionFadesOnlyTheEdgesItMade)
{
    const Take take = Burst(1, 1000, 0, 1000, 0, 20000);
    const EdgeFades fades{10, 20};
    // Keeps frames 0 to 600 of 1000. The start is still the take's own and gets no fade, while the
    // cut at 600 gets the fade out of 20.
    const TakeEdit head = TrimToSelection(TakeEdit::Whole(1000), 0, 600, 1000, fades);
    EXPECT_EQ(head.fadeInFrames, 0);
    EXPECT_EQ(head.fadeOutFrames, 20);
    // The second trim's frames are the edited take's: 100 of what is kept is frame 100.
    const TakeEdit middle = TrimToSelection(head, 100, 300, 1000, fades);
    EXPECT_EQ(middle.first, 100);
    EXPECT_EQ(middle.end, 300);
    EXPECT_EQ(middle.fadeInFrames, 10);
    EXPECT_EQ(Rendered(take, middle),
              fixtures::EditModel(take.samples.data(), take.channels, middle));
    // The take is a steady 20000, so a 0 at either end can come only from the fades, which must
    // reach silence at the outermost frames.
    EXPECT_EQ(Rendered(take, middle).front(), 0);
    EXPECT_EQ(Rendered(take, middle).back(), 0);
}

// Offsets are removed for each channel separately, but one gain serves all channels, so their
// balance is kept.
struct NormaliseRow
{
    std::string name;
    int channels;
    // Per channel: a square wave of this amplitude about this offset.
    std::vector<int> amplitudes;
    std::vector<int> offsets;
    double targetDbfs;
};

void PrintTo(const NormaliseRow& row, std::ostream* os)
{
    *os << row.name;
}

class NormaliseTable : public testing::TestWithParam<NormaliseRow>
{
};

TEST_P(NormaliseTable, BringsThePeakToTheTargetWithoutOffsets)
{
    const NormaliseRow& row = GetParam();
    Take take{row.channels, {}};
    // Each period is 50 frames high and 50 low, and 3000 frames make 30 whole periods. The mean of
    // a channel is therefore exactly its offset; a length that broke a period would shift it.
    for (int f = 0; f < 3000; ++f)
        for (int c = 0; c < row.channels; ++c)
            take.samples.push_back(
                std::int16_t(row.offsets[c] + (f % 100 < 50 ? 1 : -1) * row.amplitudes[c]));
    const std::optional<TakeEdit> normalised = Normalise(
        TakeEdit::Whole(take.Frames()), take.samples.data(), take.channels, row.targetDbfs);
    ASSERT_TRUE(normalised);
    const std::vector<std::int16_t> out = Rendered(take, *normalised);
    EXPECT_EQ(out, fixtures::EditModel(take.samples.data(), take.channels, *normalised));
    // The loudest channel sets the common gain. For amplitudes 8000 and 2000 at -1 dBFS, the
    // target is 29204.5, so the channels are expected at 29205 and 7301.
    const int loudest = *std::max_element(row.amplitudes.begin(), row.amplitudes.end());
    for (int c = 0; c < row.channels; ++c)
    {
        EXPECT_NEAR(normalised->offsets[c], row.offsets[c], 1e-9);
        // A square wave about its offset: once the offset is gone, it is symmetric.
        const int expected =
            int(std::min(32767.0, std::round(row.amplitudes[c] * 32768 *
                                             std::pow(10, row.targetDbfs / 20) / loudest)));
        // Sample c is channel c of frame 0, which lies in the high half of the wave. At 0 dBFS the
        // product is 32768, which a sample cannot hold, so 32767 is expected.
        EXPECT_EQ(out[std::size_t(c)], expected) << "channel " << c;
        EXPECT_GE(out[std::size_t(50 * row.channels + c)], -32768);
    }
}

// In "dc_offset_removed" the channels swing to 7000 and -5500 as recorded, but both have an
// amplitude of 4000 about their offsets. At -6 dBFS both must come out at 16423, which fails if
// the peak is measured before the offset is taken off.
const std::vector<NormaliseRow> kNormaliseRows = {
    {"mono", 1, {1000}, {0}, -1.0},
    {"stereo_one_gain_for_both", 2, {8000, 2000}, {0, 0}, -1.0},
    {"dc_offset_removed", 2, {4000, 4000}, {3000, -1500}, -6.0},
    {"to_full_scale_held_within_it", 1, {5000}, {100}, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Edits, NormaliseTable, testing::ValuesIn(kNormaliseRows),
                         [](const auto& info) { return info.param.name; });

struct ExactNormaliseRow
{
    std::string name;
    // Must not be empty, because the test divides by the count to get the offset.
    std::vector<std::int16_t> samples; // mono
    double targetDbfs;
};

void PrintTo(const ExactNormaliseRow& row, std::ostream* os)
{
    *os << row.name;
}

// Unlike the square waves above, these rows hold few, uneven samples, so each one tests the
// rounding of its own product.
class ExactNormaliseTable : public testing::TestWithParam<ExactNormaliseRow>
{
};

// Each sample is the nearest to its exact product, and the loudest, on whichever side it
// lies, is the target's.
TEST_P(ExactNormaliseTable, EverySampleIsTheNearestAndThePeakIsTheTarget)
{
    const ExactNormaliseRow& row = GetParam();
    const Take take{1, row.samples};
    const std::optional<TakeEdit> normalised =
        Normalise(TakeEdit::Whole(take.Frames()), take.samples.data(), 1, row.targetDbfs);
    ASSERT_TRUE(normalised);
    const std::vector<std::int16_t> out = Rendered(take, *normalised);
    EXPECT_EQ(out, fixtures::EditModel(take.samples.data(), 1, *normalised));
    // The reference is worked out in long double and straight from the samples, so that its own
    // rounding does not decide a close case such as 9731.4996.
    long double sum = 0;
    for (const std::int16_t s : row.samples)
        sum += s;
    const long double offset = sum / row.samples.size();
    // The distance from the offset on either side. In the second row the mean is 83.3, so -4000
    // lies 4083.3 below it and sets the gain.
    long double peak = 0;
    for (const std::int16_t s : row.samples)
        peak = std::max(peak, std::fabs(s - offset));
    const long double target = 32768 * std::pow(10.0L, row.targetDbfs / 20);
    // In the second row the first sample lands on -29205, the target of 29204.5 on the negative
    // side, and a sample of 1000 on 6556.
    for (std::size_t n = 0; n < out.size(); ++n)
        EXPECT_EQ(out[n], std::nearbyintl((row.samples[n] - offset) * target / peak))
            << "sample " << row.samples[n];
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ExactNormaliseTable,
    testing::Values(
        // 972 · 10.01183090187404 = 9731.4996: 9731, not 9732.
        ExactNormaliseRow{"rounds_972_to_9731_at_minus_1_dbfs", {2917, -2917, 972, -972}, -1.0},
        // The peak below the offset: 4083 under it, 917 over it.
        ExactNormaliseRow{"peak_on_the_negative_side", {-4000, 1000, 1000, 1000, 500, 1000}, -1.0}),
    [](const auto& info) { return info.param.name; });

// A steady 1234 is all offset: once that is removed the peak is 0, as in the silent take, and no
// gain can bring it to the target. Both give no edit.
TEST(TakeEdit, NormaliseOfSilenceOrSteadyOffsetChangesNothing)
{
    const Take silent = Burst(2, 500, 0, 0, 0, 0);
    EXPECT_FALSE(Normalise(TakeEdit::Whole(500), silent.samples.data(), 2, -1.0));
    const Take steady = Burst(1, 500, 0, 500, 0, 1234);
    EXPECT_FALSE(Normalise(TakeEdit::Whole(500), steady.samples.data(), 1, -1.0));
}

TEST(EditHistory, UndoAndRedoThroughAChain)
{
    CEditHistory history;
    history.Reset(1000);
    const TakeEdit recorded = history.Current();
    EXPECT_EQ(recorded, TakeEdit::Whole(1000));
    EXPECT_FALSE(history.CanUndo());

    // Three different edits are needed for the chain: the whole take, this trim, and the same trim
    // with another gain.
    const TakeEdit trimmed = TrimToSelection(recorded, 100, 900, 1000, {10, 10});
    TakeEdit gained = trimmed;
    gained.gain = 2;
    history.Apply(trimmed);
    history.Apply(trimmed); // changes nothing: no step
    history.Apply(gained);
    history.Undo();
    EXPECT_EQ(history.Current(), trimmed);
    // The second Undo must already reach the recorded take. Had the repeated Apply been stored as
    // a step, it would give `trimmed` again and one more Undo would remain.
    history.Undo();
    EXPECT_EQ(history.Current(), recorded);
    EXPECT_FALSE(history.CanUndo());
    history.Redo();
    history.Redo();
    EXPECT_EQ(history.Current(), gained);
    EXPECT_FALSE(history.CanRedo());

    // A new edit after an undo drops what Redo would have given.
    history.Undo();
    // The selection counts from the trimmed take's start, so this keeps frames 100 to 200 of the
    // recording, an edit unlike any before it.
    const TakeEdit other = TrimToSelection(trimmed, 0, 100, 1000, {0, 0});
    history.Apply(other);
    EXPECT_FALSE(history.CanRedo());
    // The new edit took the place of `gained`, so one step back from it is `trimmed`.
    history.Undo();
    EXPECT_EQ(history.Current(), trimmed);

    // A step can still be undone and one redone at this point, so the checks below show that Reset
    // drops both and takes the new length.
    history.Reset(500);
    EXPECT_EQ(history.Current(), TakeEdit::Whole(500));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
}
} // namespace
