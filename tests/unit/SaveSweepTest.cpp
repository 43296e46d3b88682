// The sweep of a save that renames removes only what a save of this program left: a scratch
// file of its exact name, owned by the saver, a regular file with one link, whose writer has
// gone and whose lock is free. Nothing else goes, whoever owns it, in a folder that a group
// shares or a sticky one that everyone may write, whether root saves or another user. A save
// whose own scratch file is named from the start (a file system without unnamed files) sweeps
// each time; where scratch files have no name, only the first save into a folder in a process
// does.
#include "tests/unit/PausedCalls.h"
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::FileNames;
using fixtures::SaveWavTest;

using fixtures::kAnotherUser;
using fixtures::kNobody;
using fixtures::kNogroup;

enum class Kind
{
    File,
    FileWithASecondLink, // also named "second-link"
    Fifo,
    SymbolicLink,
    Folder
};

enum class Owner
{
    Saver,
    AnotherUser
};

struct Planted
{
    const char* row;
    std::string name;
    Owner owner;
    Kind kind;
    bool swept;
};

// `dead` is the id of a process that has gone, `alive` one that runs.
std::vector<Planted> PlantedNames(pid_t dead, pid_t alive)
{
    const std::string d = std::to_string(dead);
    const std::string past32Bits = std::to_string(4294967296LL + dead); // wraps to `dead`
    return {
        {"leftover_of_a_writer_that_has_gone", ".pelto-" + d + "-7.part", Owner::Saver, Kind::File,
         true},
        {"leftover_of_another_user", ".pelto-" + d + "-8.part", Owner::AnotherUser, Kind::File,
         false},
        {"leftover_with_a_second_link", ".pelto-" + d + "-9.part", Owner::Saver,
         Kind::FileWithASecondLink, false},
        {"writer_still_running", ".pelto-" + std::to_string(alive) + "-10.part", Owner::Saver,
         Kind::File, false},
        {"fifo", ".pelto-" + d + "-11.part", Owner::Saver, Kind::Fifo, false},
        {"symbolic_link", ".pelto-" + d + "-12.part", Owner::Saver, Kind::SymbolicLink, false},
        {"folder", ".pelto-" + d + "-13.part", Owner::Saver, Kind::Folder, false},
        {"unlocked_scratch_file", ".pelto-" + d + "-14.nolock", Owner::Saver, Kind::File, false},
        {"longer_name", ".pelto-" + d + "-15.part.keep", Owner::Saver, Kind::File, false},
        {"writer_zero", ".pelto-0-16.part", Owner::Saver, Kind::File, false},
        {"signed_numbers", ".pelto-+" + d + "-+17.part", Owner::Saver, Kind::File, false},
        {"leading_zeros", ".pelto-0" + d + "-0018.part", Owner::Saver, Kind::File, false},
        {"blanks", ".pelto- " + d + "- 19.part", Owner::Saver, Kind::File, false},
        {"writer_past_32_bits", ".pelto-" + past32Bits + "-20.part", Owner::Saver, Kind::File,
         false},
        {"number_past_32_bits", ".pelto-" + d + "-4294967317.part", Owner::Saver, Kind::File,
         false},
        {"number_past_64_bits", ".pelto-" + d + "-99999999999999999999999.part", Owner::Saver,
         Kind::File, false},
        // The form that saves once made, which a user's own file may have.
        {"wav_name_of_the_user", ".pelto-" + d + "-21.wav", Owner::Saver, Kind::File, false},
        {"wav_name_of_another_user", ".pelto-" + d + "-22.wav", Owner::AnotherUser, Kind::File,
         false},
        {"wav_name_with_signed_numbers", ".pelto-+" + d + "-+23.wav", Owner::Saver, Kind::File,
         false},
        {"wav_name_with_leading_zeros", ".pelto-0" + d + "-0024.wav", Owner::Saver, Kind::File,
         false},
        {"wav_name_with_blanks", ".pelto- " + d + "- 25.wav", Owner::Saver, Kind::File, false},
        {"wav_name_with_a_writer_past_32_bits", ".pelto-" + past32Bits + "-26.wav", Owner::Saver,
         Kind::File, false},
        {"wav_name_with_a_number_past_32_bits", ".pelto-" + d + "-4294967323.wav", Owner::Saver,
         Kind::File, false},
    };
}

struct SweepCase
{
    const char* name;
    bool sticky;        // a sticky folder that everyone may write, else one its group shares
    bool savedByNobody; // else by root
    bool namedScratch;  // the file system has no unnamed files
};

class SweepTest : public SaveWavTest, public testing::WithParamInterface<SweepCase>
{
};

TEST_P(SweepTest, OnlyTheLeftoverOfThisProgramGoes)
{
    const SweepCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: files of other users need root to make";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const pid_t ended = fixtures::GoneProcess();
    fs::permissions(folder, fs::perms(0755));
    const fs::path place = folder / "place";
    fs::create_directory(place);
    ASSERT_EQ(chown(place.c_str(), 0, c.sticky ? 0 : kNogroup), 0);
    ASSERT_EQ(chmod(place.c_str(), c.sticky ? 01777 : 02775), 0);
    const uid_t saver = c.savedByNobody ? kNobody : 0;
    const std::vector<Planted> planted = PlantedNames(ended, getpid());
    std::vector<std::string> kept{"second-link", "take.wav"};
    for (const Planted& p : planted)
    {
        const fs::path path = place / p.name;
        switch (p.kind)
        {
            case Kind::File:
                fixtures::WriteBytes(path, {1, 2, 3});
                break;
            case Kind::FileWithASecondLink:
                fixtures::WriteBytes(path, {1, 2, 3});
                fs::create_hard_link(path, place / "second-link");
                break;
            case Kind::Fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case Kind::SymbolicLink:
                fs::create_symlink(place / "second-link", path);
                break;
            case Kind::Folder:
                fs::create_directory(path);
                break;
        }
        const uid_t owner = p.owner == Owner::Saver ? saver : kAnotherUser;
        ASSERT_EQ(lchown(path.c_str(), owner, kNogroup), 0) << p.row;
        if (!p.swept)
            kept.push_back(p.name);
    }
    std::sort(kept.begin(), kept.end());

    const fixtures::ChildSave save =
        fixtures::SaveInChild(engine, (place / "take.wav").c_str(),
                              [&]
                              {
                                  return (!c.savedByNobody || fixtures::BecomeNobody()) &&
                                         (!c.namedScratch || fixtures::WithoutUnnamedFiles());
                              });

    ASSERT_NE(save.status, 3) << "could not become nobody";
    ASSERT_EQ(save.status, 0) << save.reason;
    const std::vector<std::string> left = FileNames(place);
    for (const Planted& p : planted)
        EXPECT_EQ(std::count(left.begin(), left.end(), p.name), p.swept ? 0 : 1)
            << p.row << ": " << p.name;
    EXPECT_EQ(left, kept);
}

INSTANTIATE_TEST_SUITE_P(Folders, SweepTest,
                         testing::Values(SweepCase{"root_in_a_sticky_folder", true, false, true},
                                         SweepCase{"root_in_a_group_folder", false, false, true},
                                         SweepCase{"nobody_in_a_sticky_folder", true, true, true},
                                         SweepCase{"nobody_in_a_group_folder", false, true, true},
                                         SweepCase{"unnamed_scratch_files_sweep_alike", true, false,
                                                   false}),
                         [](const auto& info) { return info.param.name; });
// Another member of the group exchanges a leftover's name with a file of the user's while the
// sweep has looked at the name and not yet opened it: what the name names then is not the file
// that was judged, and it stays.
TEST_F(SaveWavTest, AFileSwappedInAtALeftoversNameIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: files of other users need root to make";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const pid_t ended = fixtures::GoneProcess();
    fs::permissions(folder, fs::perms(0755));
    const fs::path place = folder / "place";
    fs::create_directory(place);
    ASSERT_EQ(chown(place.c_str(), 0, kNogroup), 0);
    ASSERT_EQ(chmod(place.c_str(), 02775), 0);
    const fs::path leftover = place / (".pelto-" + std::to_string(ended) + "-1.part");
    const fs::path keep = place / "keep.wav";
    const fixtures::Bytes left{1, 2, 3};
    const fixtures::Bytes kept(3000, 0x37);
    fixtures::WriteBytes(leftover, left);
    fixtures::WriteBytes(keep, kept);
    ASSERT_EQ(chown(leftover.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chown(keep.c_str(), kNobody, kNogroup), 0);

    bool swapped = false;
    // The sweep alone opens without waiting (a FIFO planted under such a name must not
    // hold the save).
    const fixtures::PausedSave paused = fixtures::SaveWithAPause(
        engine, (place / "take.wav").c_str(),
        [] { return fixtures::BecomeNobody() && fixtures::WithoutUnnamedFiles(); },
        {SYS_openat, 2, O_NONBLOCK},
        [&] { swapped = fixtures::ExchangeAs(kAnotherUser, kNogroup, leftover, keep); });

    ASSERT_NE(paused.save.status, 3) << "could not become nobody or pause the sweep";
    ASSERT_TRUE(paused.paused) << "the sweep never opened the leftover";
    ASSERT_TRUE(swapped) << "the group member could not swap";
    EXPECT_EQ(paused.save.status, 0) << paused.save.reason;
    ASSERT_TRUE(fs::exists(leftover)) << "the user's file, swapped in, was removed";
    EXPECT_EQ(fixtures::FileBytes(leftover), kept);
    EXPECT_EQ(fixtures::FileBytes(keep), left);
}

// Where scratch files are unnamed, a saver killed between naming its complete scratch file and
// the rename leaves a whole take under that name: the first save into that folder in a
// process removes it; later ones leave the folder unread.
TEST_F(SaveWavTest, AScratchFileNamedJustBeforeACrashIsSweptOncePerProcess)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const auto crashBeforeTheRename = [&]
    {
        const fixtures::ChildSave killed = fixtures::SaveInChild(
            engine, PathOf("take.wav"),
            []
            {
                return fixtures::RefuseCalls(
                    {{SYS_renameat, 0, fixtures::RefusedCall::Test::AnyBit, ~0u, 0, true}});
            });
        EXPECT_EQ(killed.status, 3) << "the save was not killed at its rename";
        std::vector<std::string> left = FileNames(folder);
        std::erase(left, "take.wav");
        return left;
    };
    const std::vector<std::string> first = crashBeforeTheRename();
    ASSERT_EQ(first.size(), 1u) << "the killed save left no named scratch file";
    ASSERT_TRUE(first[0].ends_with(".part")) << first[0];

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});

    const std::vector<std::string> second = crashBeforeTheRename();
    ASSERT_EQ(second.size(), 1u);
    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{second[0], "take.wav"}))
        << "a later save in the same process read the folder again";
}

struct ModeCase
{
    const char* name;
    mode_t mode; // the leftover's, as the file it was to replace had them
};

class LeftoverModeTest : public SaveWavTest, public testing::WithParamInterface<ModeCase>
{
};

// The sweep opens a leftover for writing where it may (an exclusive lock on NFS needs that),
// and still takes one that its user may only read or only write.
TEST_P(LeftoverModeTest, ALeftoverGoesWhateverItsOwnerMayDoWithIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: a file of nobody's needs root to make";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const pid_t ended = fixtures::GoneProcess();
    fs::permissions(folder, fs::perms(0755));
    const fs::path place = folder / "place";
    fs::create_directory(place);
    ASSERT_EQ(chown(place.c_str(), kNobody, kNogroup), 0);
    const fs::path leftover = place / (".pelto-" + std::to_string(ended) + "-1.part");
    fixtures::WriteBytes(leftover, {1, 2, 3});
    ASSERT_EQ(chown(leftover.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chmod(leftover.c_str(), GetParam().mode), 0);

    const fixtures::ChildSave save = fixtures::SaveInChild(
        engine, (place / "take.wav").c_str(),
        [] { return fixtures::BecomeNobody() && fixtures::WithoutUnnamedFiles(); });

    ASSERT_NE(save.status, 3) << "could not become nobody";
    ASSERT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(FileNames(place), std::vector<std::string>{"take.wav"});
}

INSTANTIATE_TEST_SUITE_P(Modes, LeftoverModeTest,
                         testing::Values(ModeCase{"read_and_write", 0600},
                                         ModeCase{"read_only", 0400}, ModeCase{"write_only", 0200}),
                         [](const auto& info) { return info.param.name; });
} // namespace
