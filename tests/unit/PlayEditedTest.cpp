// Playing through an edit and a range of the edited take, over the fake library: the device
// gets exactly the model's frames of the range, then silence, and the frame heard stays
// within the range.
#include "tests/support/EditModel.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using fixtures::Edit;
using fixtures::LastStream;

constexpr std::int64_t kTakeFrames = 20000;
// The fake clock reads this when the play starts, so the position heard is worked out from
// streamTime less this value, not from streamTime itself.
constexpr double kStart = 10.0;
constexpr double kRate = 44100;

struct PlayRow
{
    std::string name;
    int channels;
    TakeEdit edit;
    // The range set, and the frames of the edited take it plays.
    std::int64_t rangeFirst;
    // An end past the edited take is cut back to it (99999 plays to 19059), and the pair 0, 0
    // plays the whole edited take.
    std::int64_t rangeEnd;
    // Counted in frames of the edited take, not of the recording, with the end exclusive. The test
    // multiplies both by the channel count to index the model's interleaved samples.
    std::int64_t playsFirst;
    std::int64_t playsEnd;
    unsigned long bufferFrames;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// message instead of the struct's raw bytes.
void PrintTo(const PlayRow& row, std::ostream* os)
{
    *os << row.name;
}

class PlayEditTable : public fixtures::FakeLibraryTest, public testing::WithParamInterface<PlayRow>
{
};

TEST_P(PlayEditTable, PlaysTheModelsFramesOfTheRange)
{
    const PlayRow& row = GetParam();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    fakepa::State().inputSignal = fixtures::Scatter;
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, row.channels, int(kTakeFrames)));
    const std::vector<std::int16_t> take = fixtures::Scattered(kTakeFrames * row.channels);
    const std::vector<std::int16_t> model =
        fixtures::EditModel(take.data(), row.channels, row.edit);
    const std::vector<std::int16_t> expected(model.begin() + row.playsFirst * row.channels,
                                             model.begin() + row.playsEnd * row.channels);

    // Set after the recording, because a new record drops both the edit and the range (see the
    // last test), and before PreparePlayback, so that they are in force when the play is set up.
    engine.SetTakeEdit(row.edit);
    engine.SetPlayRange(row.rangeFirst, row.rangeEnd);
    fakepa::State().streamTime = kStart;
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* stream = LastStream();
    // With nothing handed over yet, the position is already the range's first frame, not 0.
    EXPECT_EQ(engine.PlayedFrame(), row.playsFirst) << "before the first call";

    std::vector<std::int16_t> played;
    std::int64_t handed = 0;
    int result = paContinue;
    while (result == paContinue)
    {
        // Ends the test if the callback never reports completion, which would otherwise loop for
        // ever. The margin of 4096 frames is more than the largest buffer of the table, 1024.
        ASSERT_LT(handed, kTakeFrames + 4096) << "the play never ended";
        result = fakepa::Pump(stream, row.bufferFrames);
        const auto& out = fakepa::LastOutput(stream);
        // The last buffer is kept too, as it may hold both the end of the range and the silence
        // that follows it.
        played.insert(played.end(), out.begin(), out.end());
        handed += std::int64_t(row.bufferFrames);
        if (result != paContinue)
            break;
        // Half a frame past the end of what was handed over, by the stream's clock: all of it
        // heard.
        fakepa::State().streamTime = kStart + (double(handed) + 0.5) / kRate;
        // In the mono row that starts at 1024, one buffer of 1024 gives 1024 + min(1024, 3072) =
        // 2048. The min holds the position at the range's end once more frames than the range has
        // were handed over.
        EXPECT_EQ(engine.PlayedFrame(),
                  row.playsFirst + std::min(handed, row.playsEnd - row.playsFirst))
            << "after " << handed << " frames";
    }
    EXPECT_EQ(result, paComplete);
    // An ASSERT, since std::mismatch below reads as many samples from played as expected holds.
    ASSERT_GE(played.size(), expected.size());
    const auto differs = std::mismatch(expected.begin(), expected.end(), played.begin());
    EXPECT_EQ(differs.first, expected.end())
        << "sample " << (differs.first - expected.begin()) << " differs";
    // With buffers of 777 frames, 24 of them carry 18648 of the 19059 frames. The 25th carries the
    // other 411 and must be zero for its last 366.
    EXPECT_TRUE(std::all_of(played.begin() + std::ptrdiff_t(expected.size()), played.end(),
                            [](std::int16_t s) { return s == 0; }))
        << "silence after the range";
    EXPECT_FALSE(engine.PlaybackEndedEarly());
    // The time is a position in the edited take, not the length of the play: the range 1000 to
    // 9000 ends at 9000 / 44100, about 0.204 s, though only 8000 frames were heard.
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), double(row.playsEnd) / kRate);
    engine.CloseSession();
}

// Keeps frames 441 to 19500 of the recording, so the edited take has 19059 frames and its frame 0
// is recorded frame 441.
const TakeEdit kFadedLouder = Edit(441, 19500, 44, 441, 1.5, 100, -50);

INSTANTIATE_TEST_SUITE_P(
    Edits, PlayEditTable,
    testing::Values(
        PlayRow{"range_of_an_edit_stereo", 2, kFadedLouder, 1000, 9000, 1000, 9000, 1024},
        PlayRow{"range_at_buffer_edges_mono", 1, kFadedLouder, 1024, 4096, 1024, 4096, 1024},
        PlayRow{"whole_edited_take_in_uneven_buffers", 2, kFadedLouder, 0, 0, 0, 19059, 777},
        PlayRow{"range_of_the_take_unedited", 2, TakeEdit::Whole(kTakeFrames), 300, 5000, 300, 5000,
                1024},
        PlayRow{"range_past_the_edits_end", 1, kFadedLouder, 18000, 99999, 18000, 19059, 1024},
        PlayRow{"fades_longer_than_the_kept_take", 2, Edit(5000, 5100, 500, 700, 1), 0, 0, 0, 100,
                64},
        PlayRow{"dc_offsets_and_a_gain_that_clips", 2, Edit(0, kTakeFrames, 0, 0, 3, -900, 901),
                17000, 20000, 17000, 20000, 1000}),
    [](const auto& info) { return info.param.name; });

TEST(PlayEdited, ANewRecordPlaysTheWholeTakeAsRecorded)
{
    // There is no fixture here to reset the fake library, so the test does it at both ends.
    fakepa::Reset();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 2000));
    // If either setting outlived the second record, the output would be at half level or only ten
    // frames long.
    engine.SetTakeEdit(Edit(100, 1500, 10, 10, 0.5));
    engine.SetPlayRange(10, 20);
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    // One buffer of 4096 frames takes in the whole take of 3000, so the first call already
    // completes. The loop below checks its 3000 x 2 = 6000 samples.
    ASSERT_EQ(fakepa::Pump(LastStream(), 4096), paComplete);
    const auto& played = fakepa::LastOutput(LastStream());
    for (int n = 0; n < 6000; ++n)
        ASSERT_EQ(played[std::size_t(n)], fakepa::Ramp(n));
    engine.CloseSession();
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
    fakepa::Reset();
}
} // namespace
