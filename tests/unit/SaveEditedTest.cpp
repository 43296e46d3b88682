// Saving through an edit: the file holds exactly what the edit gives, against a model of it
// computed on its own; without an edit the file is the take's, bit for bit.
#include "tests/support/EditModel.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
using fixtures::Bytes;
using fixtures::Edit;
using fixtures::SaveWavTest;

// The frames of the take each row records: more than two of the save's pieces, of 262,144
// frames each.
constexpr std::int64_t kPiece = 262144;
// 525,288 frames: two full pieces and a third of only 1,000, so saving the whole take ends on a
// short piece.
constexpr std::int64_t kTakeFrames = 2 * kPiece + 1000;
// 525,288 frames at 44,100 a second last about 11.9 seconds, so a longer take needs this raised as
// well.
constexpr int kTakeSeconds = 12;

struct SavedWav
{
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

// A file that cannot be opened comes back with zeroed info and no samples. Where an edit keeps
// nothing, zero frames are right, so there only the channel and rate checks tell the two apart.
SavedWav ReadWav(const std::filesystem::path& path)
{
    SavedWav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (file == nullptr)
        return wav;
    wav.samples.resize(std::size_t(wav.info.frames * wav.info.channels));
    // Cut to the samples really read, counted across channels, so that a file shorter than its
    // header says shows as a wrong size and not as trailing zeros.
    wav.samples.resize(
        std::size_t(sf_read_short(file, wav.samples.data(), sf_count_t(wav.samples.size()))));
    sf_close(file);
    return wav;
}

class SaveEditedTest : public SaveWavTest
{
protected:
    // Works out the expected samples from the signal itself instead of reading them back from the
    // engine. The signal has to be in place before recording starts. A fatal failure leaves only
    // this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Record(int channels)
    {
        fakepa::State().inputSignal = fixtures::Scatter;
        ASSERT_NO_FATAL_FAILURE(
            fixtures::RecordFrames(engine, channels, int(kTakeFrames), kTakeSeconds));
        take = fixtures::Scattered(kTakeFrames * channels);
    }

    // Interleaved, kTakeFrames samples for each channel; empty until Record has run.
    std::vector<std::int16_t> take;
};

struct EditRow
{
    std::string name;
    int channels;
    TakeEdit edit;
};

void PrintTo(const EditRow& row, std::ostream* os)
{
    *os << row.name;
}

class SaveEditTable : public SaveEditedTest, public testing::WithParamInterface<EditRow>
{
};

TEST_P(SaveEditTable, TheFileIsTheModelOfTheEdit)
{
    const EditRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Record(row.channels));
    // Has to follow the recording, since a new take drops the edit.
    engine.SetTakeEdit(row.edit);
    EXPECT_EQ(engine.KeptFrames(), row.edit.Frames());
    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();

    const SavedWav wav = ReadWav(folder / "take.wav");
    EXPECT_EQ(wav.info.channels, row.channels);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.frames, row.edit.Frames());
    const std::vector<std::int16_t> model =
        fixtures::EditModel(take.data(), row.channels, row.edit);
    // Fatal, because the loop below indexes both vectors by the model's length.
    ASSERT_EQ(wav.samples.size(), model.size());
    for (std::size_t n = 0; n < model.size(); ++n)
        ASSERT_EQ(wav.samples[n], model[n]) << "sample " << n;
    // The take itself is as recorded.
    EXPECT_TRUE(std::equal(take.begin(), take.end(), engine.Take().samples));
}

// Several rows set the kept range against the edges at 8,192 and 262,144 frames. The one across
// piece edges keeps 262,143 up to 524,289, that is 262,146 frames, and its fade-in of 262,145 is
// by itself longer than a piece. Fades may also outlast what is kept: 500 and 700 frames over a
// range of 100.
INSTANTIATE_TEST_SUITE_P(
    Edits, SaveEditTable,
    testing::Values(
        EditRow{"trim_alone_stereo", 2, Edit(100, 19000, 0, 0, 1)},
        EditRow{"trim_and_fades_stereo", 2, Edit(441, 19500, 44, 441, 1)},
        EditRow{"gain_that_clips_mono", 1, Edit(0, kTakeFrames, 0, 0, 2.7)},
        EditRow{"quieter_mono", 1, Edit(0, kTakeFrames, 0, 0, 0.3)},
        EditRow{"dc_offsets_stereo", 2, Edit(0, kTakeFrames, 0, 0, 0.8, -1234.5, 3000.25)},
        EditRow{"trimmed_faded_normalised_stereo", 2, Edit(1000, 18000, 44, 441, 1.37, 12.5, -7)},
        EditRow{"range_at_block_edges_mono", 1, Edit(8192, 16384, 1, 8192, 1.01)},
        EditRow{"range_at_piece_edges_stereo", 2, Edit(kPiece, 2 * kPiece, 441, 4410, 1.2, 5, 6)},
        EditRow{"range_across_piece_edges_stereo", 2,
                Edit(kPiece - 1, 2 * kPiece + 1, kPiece + 1, 3, 0.99, 1, -1)},
        EditRow{"whole_take_faded_and_louder_stereo", 2,
                Edit(0, kTakeFrames, 44, 441, 1.37, 12.5, -7)},
        EditRow{"fades_longer_than_the_kept_take", 2, Edit(5000, 5100, 500, 700, 1)},
        EditRow{"one_frame_kept", 1, Edit(7, 8, 1, 1, 1.5)},
        EditRow{"nothing_kept", 2, Edit(300, 300, 0, 0, 1.2)}),
    [](const auto& info) { return info.param.name; });

TEST_F(SaveEditedTest, NoEditAndAnEditThatChangesNothingSaveTheTakeBitForBit)
{
    ASSERT_NO_FATAL_FAILURE(Record(2));
    const Bytes plain = FreshSave();
    // Without this, saves that all came back empty would compare equal and pass.
    ASSERT_FALSE(plain.empty());
    engine.SetTakeEdit(TakeEdit::Whole(kTakeFrames));
    EXPECT_EQ(FreshSave(), plain);
    // Undone back to nothing but a trim to the whole take.
    engine.SetTakeEdit(Edit(0, kTakeFrames, 0, 0, 1));
    EXPECT_EQ(FreshSave(), plain);
}

TEST_F(SaveEditedTest, AnEditOutsideTheTakeIsRefusedAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Record(1));
    // The end is one frame past the take. The refusal is expected from the save, not from setting
    // the edit.
    engine.SetTakeEdit(Edit(10, kTakeFrames + 1, 0, 0, 2));
    EXPECT_FALSE(engine.SaveWav(PathOf("take.wav")));
    EXPECT_EQ(engine.GetSaveErrorText(), "The edit lies outside the take");
    // Neither the target nor a scratch file may be left in the folder.
    EXPECT_TRUE(fixtures::FileNames(folder).empty());
}

TEST_F(SaveEditedTest, ANewRecordDropsTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(Record(2));
    // This range would fit the 3,000 frames recorded next as well, so an edit that survived would
    // not be refused as outside the take: it would show as 890 kept frames instead of 3,000.
    engine.SetTakeEdit(Edit(10, 900, 5, 5, 2));
    EXPECT_EQ(engine.GetTakeEdit(), Edit(10, 900, 5, 5, 2));
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    EXPECT_EQ(engine.GetTakeEdit(), TakeEdit::Whole(3000));
    EXPECT_EQ(engine.KeptFrames(), 3000);
    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav")));
    EXPECT_EQ(ReadWav(folder / "take.wav").info.frames, 3000);
}
} // namespace
