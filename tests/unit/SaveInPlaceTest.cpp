// Files written in place (hard links, a folder the saver cannot write, a file mounted over the
// path, an empty file its host holds open): the take reaches that very file, and a save that
// cannot complete leaves the old file as it was or, once it has begun to overwrite it, no
// file that reads as a take.
#include "tests/support/EditModel.h"
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"
#include "tests/unit/TracedCalls.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::FileNames;
using fixtures::SaveInChild;
using fixtures::SaveWavTest;
using fixtures::TestMount;
using fixtures::WriteBytes;

enum class Target
{
    PlainFile,        // one link in a folder the saver can write: renamed over
    HardLink,         // a second name beside it
    UnwritableFolder, // saved by nobody into a folder only root can write
    BindMount         // mounted over the path the host gave
};

enum class Disk
{
    Small,      // a 64 kB tmpfs, which the take does not fit
    Ordinary,   // the test's own folder
    Unreserving // ramfs, which cannot reserve room by itself
};

ino_t InodeOf(const fs::path& path)
{
    struct stat file
    {
    };
    return stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

// A limit on the size of any file the child writes, which the recorder meets as EFBIG.
bool LimitFileSize(rlim_t bytes)
{
    const rlimit limit{bytes, bytes};
    return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The old file at `disk`/take.wav, reached as `Target` says; the path a save is given.
class InPlaceTest : public SaveWavTest
{
protected:
    const fs::path disk = folder / "disk";
    const fs::path host = folder / "host.wav";

    // Mounts the disk, when the case has one of its own; false (having skipped) when the
    // machine refuses.
    bool Mount(Disk kind)
    {
        if (kind == Disk::Small)
            diskMount = fixtures::SmallDisk(disk);
        else if (kind == Disk::Unreserving)
            diskMount = std::make_unique<TestMount>(disk, "ramfs", nullptr);
        else
            fs::create_directory(disk);
        if (diskMount && !diskMount->Refusal().empty())
        {
            skipped = "skipped: " + diskMount->Refusal();
            return false;
        }
        return true;
    }

    // Lays out the old file and returns the path to save to; empty (having skipped) when the
    // machine refuses the mount.
    fs::path Place(Target target, const Bytes& old)
    {
        WriteBytes(disk / "take.wav", old);
        switch (target)
        {
            case Target::PlainFile:
                break;
            case Target::HardLink:
                fs::create_hard_link(disk / "take.wav", disk / "link.wav");
                break;
            case Target::UnwritableFolder:
                fs::permissions(folder, fs::perms(0755));
                fs::permissions(disk / "take.wav", fs::perms(0666));
                fs::permissions(disk, fs::perms(0555));
                break;
            case Target::BindMount:
                WriteBytes(host, {9, 9, 9});
                bind = std::make_unique<TestMount>(host, nullptr, nullptr,
                                                   (disk / "take.wav").c_str(), MS_BIND);
                if (!bind->Refusal().empty())
                {
                    skipped = "skipped: " + bind->Refusal();
                    return {};
                }
                return host;
        }
        return disk / "take.wav";
    }

    void TearDown() override
    {
        bind.reset();
        std::error_code absent;
        fs::permissions(disk, fs::perms(0755), absent);
        diskMount.reset();
        SaveWavTest::TearDown();
    }

    std::string skipped;
    std::unique_ptr<TestMount> diskMount;
    std::unique_ptr<TestMount> bind;
};

struct RefusalCase
{
    const char* name;
    Target target;
    Disk disk;
    rlim_t limit; // 0 for none
    const char* reason;
};

class InPlaceRefusalTest : public InPlaceTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(InPlaceRefusalTest, TheOldFileStaysByteForByteAndTheReasonIsTold)
{
    const RefusalCase& c = GetParam();
    if (!Mount(c.disk))
        GTEST_SKIP() << skipped;
    const Bytes old(20000, 0x42);
    const fs::path path = Place(c.target, old);
    if (path.empty())
        GTEST_SKIP() << skipped;
    const std::vector<std::string> names = FileNames(disk);
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 44100)); // 176 kB

    const fixtures::ChildSave save =
        SaveInChild(engine, path.c_str(),
                    [&]
                    {
                        return (c.limit == 0 || LimitFileSize(c.limit)) &&
                               (c.target != Target::UnwritableFolder || fixtures::BecomeNobody());
                    });

    ASSERT_NE(save.status, 3) << "the child could not take the case's limit or user";
    EXPECT_EQ(save.status, 1);
    EXPECT_EQ(save.reason, c.reason);
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_EQ(FileBytes(disk / "take.wav"), old);
    EXPECT_EQ(FileNames(disk), names);
    if (c.target == Target::HardLink)
    {
        EXPECT_EQ(FileBytes(disk / "link.wav"), old);
    }
}

constexpr rlim_t kLimit = 64 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Saves, InPlaceRefusalTest,
    testing::Values(RefusalCase{"plain_file_on_a_full_disk", Target::PlainFile, Disk::Small, 0,
                                "No space left on device"},
                    RefusalCase{"hard_link_on_a_full_disk", Target::HardLink, Disk::Small, 0,
                                "No space left on device"},
                    RefusalCase{"file_in_a_folder_nobody_can_write_on_a_full_disk",
                                Target::UnwritableFolder, Disk::Small, 0,
                                "No space left on device"},
                    RefusalCase{"file_mounted_over_the_path_on_a_full_disk", Target::BindMount,
                                Disk::Small, 0, "No space left on device"},
                    RefusalCase{"plain_file_past_a_file_size_limit", Target::PlainFile,
                                Disk::Ordinary, kLimit, "File too large"},
                    RefusalCase{"hard_link_past_a_file_size_limit", Target::HardLink,
                                Disk::Ordinary, kLimit, "File too large"},
                    RefusalCase{"hard_link_past_a_limit_on_a_disk_that_cannot_reserve",
                                Target::HardLink, Disk::Unreserving, kLimit, "File too large"}),
    [](const auto& info) { return info.param.name; });

struct InPlaceCase
{
    const char* name;
    Target target;
    std::size_t oldSize;
};

class InPlaceSaveTest : public InPlaceTest, public testing::WithParamInterface<InPlaceCase>
{
};

TEST_P(InPlaceSaveTest, TheSameFileHoldsExactlyTheTake)
{
    const InPlaceCase& c = GetParam();
    ASSERT_TRUE(Mount(Disk::Ordinary));
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    const fs::path path = Place(c.target, Bytes(c.oldSize, 0x42));
    if (path.empty())
        GTEST_SKIP() << skipped;
    const ino_t inode = InodeOf(path);

    ASSERT_TRUE(engine.SaveWav(path.c_str())) << engine.GetSaveErrorText();

    // A longer old file is cut to the take, and the header counts the take alone.
    EXPECT_EQ(FileBytes(path), take);
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(FileBytes(disk / "take.wav"), take);
    if (c.target == Target::HardLink)
    {
        EXPECT_EQ(FileBytes(disk / "link.wav"), take);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, InPlaceSaveTest,
    testing::Values(InPlaceCase{"hard_link_to_a_longer_file", Target::HardLink, 1 << 20},
                    InPlaceCase{"hard_link_to_a_shorter_file", Target::HardLink, 3},
                    InPlaceCase{"file_mounted_over_the_path", Target::BindMount, 20000},
                    InPlaceCase{"empty_file", Target::PlainFile, 0}),
    [](const auto& info) { return info.param.name; });

// A crash once the room is reserved, at the save's first write: a longer old file is still
// whole, not cut under its own header to the take's size.
TEST_F(InPlaceTest, ACrashBeforeTheFirstWriteLeavesALongerOldFileWhole)
{
    ASSERT_TRUE(Mount(Disk::Ordinary));
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes old(1 << 20, 0x42);
    const fs::path path = Place(Target::HardLink, old);

    const fixtures::ChildSave save = SaveInChild(
        engine, path.c_str(),
        []
        {
            using fixtures::RefusedCall;
            return fixtures::RefuseCalls({{SYS_write, 2, RefusedCall::Test::Above, 0, 0, true},
                                          {SYS_pwrite64, 2, RefusedCall::Test::Above, 0, 0, true}});
        });

    ASSERT_EQ(save.status, 3) << "the save did not reach its first write: " << save.reason;
    EXPECT_EQ(FileBytes(path), old);
}

// An empty file that we may not write is replaced as any other file is.
TEST_F(InPlaceTest, AnEmptyFileThatCannotBeWrittenIsReplaced)
{
    ASSERT_TRUE(Mount(Disk::Ordinary));
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    const fs::path path = Place(Target::PlainFile, Bytes{});
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(disk, fs::perms(0777));

    const fixtures::ChildSave save = fixtures::SaveAsNobody(engine, path.c_str());

    ASSERT_NE(save.status, 3) << "could not become nobody";
    EXPECT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(FileBytes(path), take);
}

TEST_F(SaveWavTest, AnEmptyFileItsHostHoldsOpenGetsTheTakeThroughTheHostsHandle)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    std::string made = (folder / "host-XXXXXX").string();
    const int held = mkstemp(made.data());
    ASSERT_GE(held, 0);

    const bool saved = engine.SaveWav(made.c_str());

    Bytes seen(take.size() + 1);
    const ssize_t got = pread(held, seen.data(), seen.size(), 0);
    close(held);
    ASSERT_TRUE(saved) << engine.GetSaveErrorText();
    ASSERT_EQ(got, ssize_t(take.size()));
    seen.resize(std::size_t(got));
    EXPECT_EQ(seen, take);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{fs::path(made).filename()});
}

struct WriteFailureCase
{
    const char* name;
    Target target;
    bool oldKept; // false: the old file was being overwritten, and is left empty
};

class FailedWriteTest : public InPlaceTest, public testing::WithParamInterface<WriteFailureCase>
{
};

// The disk fails the writes of the samples after the reservation: the header is written,
// the samples are not. No file system here fails that way on its own.
TEST_P(FailedWriteTest, LeavesTheOldFileOrNoneThatReadsAsATake)
{
    const WriteFailureCase& c = GetParam();
    ASSERT_TRUE(Mount(Disk::Ordinary));
    const Bytes old(20000, 0x42);
    const fs::path path = Place(c.target, old);
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));

    const fixtures::ChildSave save = SaveInChild(
        engine, path.c_str(),
        []
        {
            using fixtures::RefusedCall;
            return fixtures::RefuseCalls({{SYS_write, 2, RefusedCall::Test::Above, 64, EIO},
                                          {SYS_pwrite64, 2, RefusedCall::Test::Above, 64, EIO}});
        });

    ASSERT_NE(save.status, 3) << "could not refuse the writes";
    EXPECT_EQ(save.status, 1);
    EXPECT_EQ(save.reason, "Input/output error");
    EXPECT_EQ(FileBytes(path), c.oldKept ? old : Bytes{});
    const std::vector<std::string> names = c.target == Target::HardLink
                                               ? std::vector<std::string>{"link.wav", "take.wav"}
                                               : std::vector<std::string>{"take.wav"};
    EXPECT_EQ(FileNames(disk), names);
}

INSTANTIATE_TEST_SUITE_P(Saves, FailedWriteTest,
                         testing::Values(WriteFailureCase{"renamed_over_keeps_the_old_file",
                                                          Target::PlainFile, true},
                                         WriteFailureCase{"written_in_place_leaves_an_empty_file",
                                                          Target::HardLink, false}),
                         [](const auto& info) { return info.param.name; });

// The frames that libsndfile, as any reader of the host's would, finds in the file; -1 when
// it does not take the file for a WAV file.
sf_count_t FramesAsWav(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return -1;
    sf_close(file);
    return info.frames;
}

struct TracedCase
{
    const char* name;
    Target target;
    std::size_t oldSize; // filler bytes, which no reader takes for a WAV file
    // When not 0, the old file is instead an earlier save of a take of this many frames in
    // `oldChannels`, as a re-save over a take is.
    int oldFrames = 0;
    int oldChannels = 0;
    bool renameRefused = false; // the folder refuses the rename: the take is copied in place
    Disk disk = Disk::Ordinary;
    // The take is edited: written in three rendered pieces, each handed to the disk to write
    // as the next is made.
    bool edited = false;
};

void PrintTo(const TracedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TracedSaveTest : public InPlaceTest, public testing::WithParamInterface<TracedCase>
{
protected:
    void SetUp() override
    {
        InPlaceTest::SetUp();
        const TracedCase& c = GetParam();
        if (!Mount(c.disk))
            GTEST_SKIP() << skipped;
        old = Bytes(c.oldSize, 0x42);
        if (c.oldFrames > 0)
        {
            ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, c.oldChannels, c.oldFrames));
            old = FreshSave();
        }
        if (c.edited)
        {
            ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 600000, 14));
            engine.SetTakeEdit(fixtures::Edit(100, 590000, 44, 441, 1.37, 12.5, -7));
        }
        else
            ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
        take = FreshSave();
        ASSERT_NE(take, old);
        path = Place(c.target, old);
        ASSERT_FALSE(path.empty()) << skipped;
        ASSERT_EQ(FramesAsWav(path), c.oldFrames > 0 ? c.oldFrames : -1);
    }

    // The old file again, in the same file, for the next save.
    void Restore() { WriteBytes(disk / "take.wav", old); }

    // The folder's refusal of the save's rename, where the case has one.
    bool Refused(const fixtures::TracedCall& call) const
    {
        return GetParam().renameRefused && call.entry && fixtures::RenamesAFile(call.call);
    }

    Bytes old;
    Bytes take;
    fs::path path;
};

// What became of the descriptors that the save opened on files in the disk's folder.
struct DescriptorLife
{
    std::vector<std::uint64_t> open;   // the numbers that name such a file now
    std::vector<std::uint64_t> closed; // the numbers closed since, not given out again
    int opens = 0;
    int closes = 0;
    int callsOnClosed = 0; // calls that met one of those closed (EBADF): a close twice
};

void Follow(DescriptorLife& life, pid_t child, const fixtures::TracedCall& call,
            const fs::path& folder)
{
    if (call.entry)
        return;
    const auto among = [](std::vector<std::uint64_t>& numbers, std::uint64_t fd)
    {
        return std::find(numbers.begin(), numbers.end(), fd);
    };
    const bool gives = call.call == SYS_openat || call.call == SYS_open || call.call == SYS_dup ||
                       call.call == SYS_dup2 || call.call == SYS_dup3;
    if (gives && call.result >= 0)
    {
        const std::uint64_t fd = std::uint64_t(call.result);
        if (const auto was = among(life.closed, fd); was != life.closed.end())
            life.closed.erase(was);
        if (fixtures::NamesFileIn(child, fd, folder))
        {
            life.open.push_back(fd);
            ++life.opens;
        }
        return;
    }
    if (const auto held = among(life.open, call.args[0]);
        held != life.open.end() && call.call == SYS_close && call.result == 0)
    {
        life.closed.push_back(*held);
        life.open.erase(held);
        ++life.closes;
    }
    else if (call.result == -EBADF && among(life.closed, call.args[0]) != life.closed.end())
        ++life.callsOnClosed;
}

const TracedCase kEditedOverAHardLink{
    "edited_take_over_a_hard_link", Target::HardLink, 1 << 20, 0, 0, false, Disk::Ordinary, true};
const TracedCase kEditedRenamedOver{
    "edited_take_renamed_over", Target::PlainFile, 20000, 0, 0, false, Disk::Ordinary, true};

// A crash at any moment of the save, shown by stopping the saver for good at each call that
// changes the file (the reservation, every write, the cut) or hands it to the disk to write,
// one stop per save: the file is the old one byte for byte, or no reader takes it for a WAV
// file, or it is exactly the take.
TEST_P(TracedSaveTest, NoStopLeavesAFileThatOpensAsAWavUntilItIsTheWholeTake)
{
    constexpr int kMostCalls = 100;
    int stops = 0;
    std::set<long> stoppedAt; // the kinds of call
    for (int stopAt = 1; stopAt <= kMostCalls; ++stopAt)
    {
        Restore();
        int calls = 0;
        const fixtures::TracedSave run = fixtures::SaveTraced(
            engine, path.c_str(),
            [&](pid_t child, const fixtures::TracedCall& call)
            {
                if (Refused(call))
                    return fixtures::Verdict{fixtures::Verdict::Fail, EPERM};
                const bool counted =
                    call.entry &&
                    (fixtures::ChangesAFile(call.call) || call.call == SYS_sync_file_range) &&
                    fixtures::NamesFileIn(child, call.args[0], disk);
                if (!counted || ++calls != stopAt)
                    return fixtures::Verdict{};
                stoppedAt.insert(call.call);
                return fixtures::Verdict{fixtures::Verdict::Stop};
            });
        ASSERT_FALSE(run.faulted);
        if (!run.stopped)
        {
            EXPECT_EQ(run.save.status, 0) << run.save.reason;
            EXPECT_EQ(FileBytes(path), take);
            break;
        }
        ++stops;
        const sf_count_t frames = FramesAsWav(path);
        const Bytes left = FileBytes(path);
        EXPECT_TRUE(left == old || frames == -1 || left == take)
            << "stopped at the save's change " << stopAt
            << " of the file, it opens as a WAV file of " << frames << " frames in " << left.size()
            << " bytes, neither the old file nor the take";
    }
    // The reservation, the header, the samples, the cut and the header again at the least.
    EXPECT_GE(stops, 5);
    EXPECT_LT(stops, kMostCalls);
    EXPECT_TRUE(stoppedAt.count(SYS_fallocate) == 1 && stoppedAt.count(SYS_ftruncate) == 1 &&
                stoppedAt.count(SYS_pwrite64) + stoppedAt.count(SYS_write) > 0)
        << "the stops missed the reservation, the writes or the cut";
    if (GetParam().target == Target::HardLink)
    {
        EXPECT_EQ(FileBytes(disk / "link.wav"), take);
    }
    if (GetParam().edited)
    {
        EXPECT_EQ(stoppedAt.count(SYS_sync_file_range), 1) << "no stop at a hint to write";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, TracedSaveTest,
    testing::Values(
        TracedCase{"hard_link_to_a_1_MB_file", Target::HardLink, 1 << 20},
        TracedCase{"hard_link_to_a_tiny_file", Target::HardLink, 3},
        TracedCase{"empty_file", Target::PlainFile, 0},
        TracedCase{"hard_link_to_an_earlier_longer_take", Target::HardLink, 0, 20000, 1},
        TracedCase{"hard_link_to_an_earlier_shorter_take", Target::HardLink, 0, 1000, 2},
        TracedCase{"earlier_take_whose_rename_is_refused", Target::PlainFile, 0, 20000, 1, true},
        TracedCase{"hard_link_to_an_earlier_shorter_take_on_a_disk_that_cannot_reserve",
                   Target::HardLink, 0, 1000, 2, false, Disk::Unreserving},
        kEditedOverAHardLink),
    [](const auto& info) { return info.param.name; });

class FailedCallTest : public TracedSaveTest
{
};

// The disk fails one call that writes or syncs the file, each in its turn, from the first
// write (the header libsndfile writes as it opens the file) to the last sync: the save fails
// with the system's words, the file is the old one byte for byte or empty, never another
// file that opens as a WAV file, and each descriptor the save opened is closed once, by the
// save, and never used closed.
TEST_P(FailedCallTest, LeavesTheOldFileOrAnEmptyOneAndClosesEachDescriptorOnce)
{
    constexpr int kMostCalls = 100;
    int failures = 0;
    for (int failAt = 1; failAt <= kMostCalls; ++failAt)
    {
        Restore();
        int calls = 0;
        DescriptorLife life;
        const fixtures::TracedSave run =
            fixtures::SaveTraced(engine, path.c_str(),
                                 [&](pid_t child, const fixtures::TracedCall& call)
                                 {
                                     Follow(life, child, call, disk);
                                     if (Refused(call))
                                         return fixtures::Verdict{fixtures::Verdict::Fail, EPERM};
                                     const bool counted =
                                         call.entry &&
                                         (fixtures::ChangesAFile(call.call) ||
                                          call.call == SYS_fsync || call.call == SYS_fdatasync) &&
                                         fixtures::NamesFileIn(child, call.args[0], disk);
                                     return counted && ++calls == failAt
                                                ? fixtures::Verdict{fixtures::Verdict::Fail, EIO}
                                                : fixtures::Verdict{};
                                 });
        ASSERT_FALSE(run.faulted);
        ASSERT_NE(run.save.status, 3) << "the save's child died: " << run.save.reason;
        const std::string at = "the save's call " + std::to_string(failAt) + " failed";
        EXPECT_GE(life.opens, 1) << at;
        EXPECT_EQ(life.closes, life.opens) << at;
        EXPECT_EQ(life.callsOnClosed, 0)
            << at << ": a descriptor was closed before the save was done with it";
        if (run.save.status == 0)
        {
            EXPECT_EQ(FileBytes(path), take);
            break;
        }
        ++failures;
        EXPECT_EQ(run.save.status, 1) << at;
        EXPECT_EQ(run.save.reason, "Input/output error") << at;
        const Bytes left = FileBytes(path);
        EXPECT_TRUE(left == old || left.empty()) << at << ": " << left.size() << " bytes left";
        if (left != old)
        {
            EXPECT_EQ(FramesAsWav(path), -1) << at;
        }
    }
    EXPECT_GE(failures, 5);
    EXPECT_LT(failures, kMostCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FailedCallTest,
    testing::Values(
        TracedCase{"hard_link_to_a_1_MB_file", Target::HardLink, 1 << 20},
        TracedCase{"hard_link_to_a_tiny_file", Target::HardLink, 3},
        TracedCase{"empty_file", Target::PlainFile, 0},
        TracedCase{"plain_file_renamed_over", Target::PlainFile, 20000},
        TracedCase{"hard_link_to_an_earlier_longer_take", Target::HardLink, 0, 20000, 1},
        TracedCase{"hard_link_to_an_earlier_shorter_take", Target::HardLink, 0, 1000, 2},
        TracedCase{"earlier_take_whose_rename_is_refused", Target::PlainFile, 0, 20000, 1, true},
        TracedCase{"hard_link_to_an_earlier_shorter_take_on_a_disk_that_cannot_reserve",
                   Target::HardLink, 0, 1000, 2, false, Disk::Unreserving},
        kEditedOverAHardLink, kEditedRenamedOver),
    [](const auto& info) { return info.param.name; });

class FailedHintTest : public TracedSaveTest
{
};

// The hints to write are only hints: with every one of them refused, for whatever reason a
// file system gives, the save still succeeds and the file is the take.
TEST_P(FailedHintTest, LeaveTheSaveWhole)
{
    for (const int error : {EIO, ENOSPC, EINVAL, ESPIPE})
    {
        Restore();
        int hints = 0;
        const fixtures::TracedSave run =
            fixtures::SaveTraced(engine, path.c_str(),
                                 [&](pid_t, const fixtures::TracedCall& call)
                                 {
                                     if (Refused(call))
                                         return fixtures::Verdict{fixtures::Verdict::Fail, EPERM};
                                     if (!call.entry || call.call != SYS_sync_file_range)
                                         return fixtures::Verdict{};
                                     ++hints;
                                     return fixtures::Verdict{fixtures::Verdict::Fail, error};
                                 });
        ASSERT_FALSE(run.faulted);
        EXPECT_EQ(run.save.status, 0) << std::strerror(error) << ": " << run.save.reason;
        EXPECT_EQ(FileBytes(path), take) << std::strerror(error);
        EXPECT_GE(hints, 3) << "a hint for each piece";
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, FailedHintTest,
                         testing::Values(kEditedOverAHardLink, kEditedRenamedOver),
                         [](const auto& info) { return info.param.name; });
} // namespace
