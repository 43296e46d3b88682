// The take journal on a real file system: its file after every append, its lock, the
// leftovers a later recorder finds, and a disk that fills up. Syncs are counted through a
// wrapper of fdatasync.
#include "engine/files/TakeJournal.h"

#include "engine/files/JournalHeader.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/FileNames.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeldReads.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/RefusedAllocation.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SyncCounter.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/RefusedCalls.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
constexpr int kRate = 44100;

// A take as the record callback leaves it: storage for `frames` frames of a ramp that
// differs per channel, of which the first `recorded` samples count.
struct HandTake
{
    HandTake(int channels, int frames) : storage(std::size_t(channels) * std::size_t(frames))
    {
        for (std::size_t i = 0; i < storage.size(); ++i)
            storage[i] = std::int16_t(i * 7 + 3);
        take.channels = channels;
        take.frameLimit = frames;
        take.capacity = int(storage.size());
        take.samples = storage.data();
    }
    void Record(std::int64_t samples) { take.recorded.store(std::int32_t(samples)); }
    std::vector<std::int16_t> First(std::int64_t samples) const
    {
        return {storage.begin(), storage.begin() + samples};
    }

    std::vector<std::int16_t> storage;
    SampleBuffer take;
};

// What libsndfile reads from the file: its format and every sample.
struct ReadBack
{
    bool opened = false;
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

ReadBack ReadWithSndfile(const fs::path& path)
{
    ReadBack back;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &back.info);
    if (file == nullptr)
        return back;
    back.opened = true;
    back.samples.resize(std::size_t(back.info.frames * back.info.channels));
    back.samples.resize(
        std::size_t(sf_read_short(file, back.samples.data(), sf_count_t(back.samples.size()))));
    sf_close(file);
    return back;
}

// The journal is a WAV file whose header counts exactly the samples after it, and they are
// the take's first `samples`.
void ExpectWholeJournal(const fs::path& path, const SampleBuffer& take, std::int64_t samples)
{
    const fixtures::Bytes bytes = fixtures::FileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + std::size_t(samples) * 2);
    EXPECT_EQ(fixtures::Le32(bytes, 4), 36u + samples * 2) << "RIFF length";
    EXPECT_EQ(fixtures::Le32(bytes, 40), std::uint32_t(samples * 2)) << "data length";
    const ReadBack back = ReadWithSndfile(path);
    ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
    EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(back.info.channels, take.channels);
    EXPECT_EQ(back.info.samplerate, kRate);
    EXPECT_EQ(back.samples, std::vector<std::int16_t>(take.samples, take.samples + samples));
}

class TakeJournalTest : public fixtures::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        fixtures::ResetSyncCount();
    }

    std::vector<std::string> Names() const { return fixtures::FileNames(folder); }

    // A second of stereo recording over the fake library.
    static void StartStereoSecond(CAudioEngine& engine)
    {
        ASSERT_TRUE(engine.OpenSession());
        fixtures::SetUpTake(engine, 2, 1);
        ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
        ASSERT_TRUE(engine.StartRecording());
    }

    // A journal of recorder `id` with `samples` of `hand`, left as a killed recorder leaves it.
    void LeaveJournal(long id, HandTake& hand, std::int64_t samples)
    {
        CTakeJournal journal(folder, id);
        ASSERT_TRUE(journal.Begin(hand.take.channels));
        hand.Record(samples);
        journal.Append(hand.take, false);
    }

    // A file under the journal name of recorder `id` whose header is whole and agrees with
    // itself at `rate`, followed by `dataBytes` of samples.
    void LeaveForeignForm(long id, int rate, std::int64_t dataBytes)
    {
        fs::create_directories(folder);
        const std::string path = folder + "/take-" + std::to_string(id) + ".wav";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(JournalHeader::Write(fd, 2, rate, dataBytes));
        EXPECT_EQ(ftruncate(fd, off_t(44 + dataBytes)), 0);
        close(fd);
    }

    const fixtures::ScratchFolder scratch{"pelto-journal"};
    const fs::path& root = scratch.Path();
    const std::string folder = (root / "state" / "pelto").string();
};

class TakeJournalChannelsTest : public TakeJournalTest, public testing::WithParamInterface<int>
{
};

TEST_P(TakeJournalChannelsTest, IsAWholeWavFileAfterEveryAppendOfATakeThatGrowsThenStops)
{
    const int channels = GetParam();
    HandTake hand(channels, kRate * 3);
    CTakeJournal journal(folder, 41);
    ASSERT_TRUE(journal.Begin(channels));
    ExpectWholeJournal(journal.Path(), hand.take, 0);

    // Refreshes that see uneven growth, none at all, and an odd buffer.
    std::int64_t recorded = 0;
    for (const std::int64_t grow : {22050, 22050, 0, 1024, 17, 22050, 44100, 5})
    {
        recorded += grow * channels;
        hand.Record(recorded);
        journal.Append(hand.take, false);
        ASSERT_TRUE(journal.IsWriting());
        ExpectWholeJournal(journal.Path(), hand.take, recorded);
    }

    // Stopped: the last samples go in, and nothing after them.
    recorded += 300 * channels;
    hand.Record(recorded);
    journal.Append(hand.take, true);
    EXPECT_FALSE(journal.IsWriting());
    ExpectWholeJournal(journal.Path(), hand.take, recorded);
    hand.Record(recorded + 1000);
    journal.Append(hand.take, false);
    ExpectWholeJournal(journal.Path(), hand.take, recorded);

    // The next Record starts it empty, with that take's channel count.
    ASSERT_TRUE(journal.Begin(3 - channels));
    const ReadBack back = ReadWithSndfile(journal.Path());
    EXPECT_EQ(back.info.channels, 3 - channels);
    EXPECT_EQ(fs::file_size(journal.Path()), 44u);
}

INSTANTIATE_TEST_SUITE_P(Channels, TakeJournalChannelsTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info)
                         { return info.param == 1 ? std::string("mono") : "stereo"; });

TEST_F(TakeJournalTest, FoldersItMakesAreTheUsersAloneAndSoIsTheFile)
{
    CTakeJournal journal(folder, 7);
    ASSERT_TRUE(journal.Begin(2));
    EXPECT_EQ(journal.Path(), folder + "/take-7.wav");
    for (const fs::path& made : {root / "state", fs::path(folder)})
    {
        struct stat info
        {
        };
        ASSERT_EQ(stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    struct stat info
    {
    };
    ASSERT_EQ(stat(journal.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TakeJournalTest, SyncsAtMostOnceASecondAndWhenTheTakeEnds)
{
    HandTake hand(2, kRate * 4);
    CTakeJournal journal(folder, 8, 300ms);
    ASSERT_TRUE(journal.Begin(2));
    const auto begun = std::chrono::steady_clock::now();
    std::int64_t recorded = 0;
    for (int refresh = 0; refresh < 40; ++refresh)
    {
        recorded += 1024 * 2;
        hand.Record(recorded);
        journal.Append(hand.take, false);
        std::this_thread::sleep_for(25ms);
    }
    const auto elapsed = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(fixtures::SyncCount(), 1) << "a second of appends with no sync";
    EXPECT_LE(fixtures::SyncCount(), int(elapsed / 300ms))
        << "synced more often than once per period";
    const int before = fixtures::SyncCount();
    journal.Append(hand.take, true);
    EXPECT_EQ(fixtures::SyncCount(), before + 1) << "the end of the take is synced";
}

TEST_F(TakeJournalTest, DiscardDeletesItAndAnEndWithoutOneKeepsIt)
{
    HandTake hand(1, 1000);
    std::string kept;
    {
        CTakeJournal journal(folder, 9);
        ASSERT_TRUE(journal.Begin(1));
        hand.Record(500);
        journal.Append(hand.take, false);
        kept = journal.Path();
    }
    ExpectWholeJournal(kept, hand.take, 500);

    CTakeJournal journal(folder, 10);
    ASSERT_TRUE(journal.Begin(1));
    journal.Discard();
    EXPECT_EQ(Names(), std::vector<std::string>{"take-9.wav"});
}

TEST_F(TakeJournalTest, OffersOnlyJournalsWithSamplesOfRecordersThatAreGoneNewestFirst)
{
    HandTake older(1, kRate * 2);
    HandTake newer(2, kRate * 2);
    LeaveJournal(100, older, kRate);         // 1 s mono
    LeaveJournal(200, newer, 3 * kRate / 2); // 0.75 s stereo
    HandTake empty(2, 10);
    LeaveJournal(300, empty, 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/take-100.wav").c_str(), times, 0), 0);
    // Not ours: a text, and a WAV file of another format under a journal's name.
    std::ofstream(folder + "/take-400.wav") << "not a sound file";
    SF_INFO floatInfo{0, kRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    SNDFILE* other = sf_open((folder + "/take-500.wav").c_str(), SFM_WRITE, &floatInfo);
    ASSERT_NE(other, nullptr);
    const float some[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    sf_write_float(other, some, 4);
    sf_close(other);
    std::ofstream(folder + "/notes.txt") << "left alone";
    // A journal's header at another rate, with samples: not a take of this recorder. A stub a
    // recorder left before its header was whole: it goes.
    LeaveForeignForm(450, 8000, 400);
    std::ofstream(folder + "/take-460.wav") << "RIFF";

    // A recorder that is running now, with samples in its journal.
    HandTake live(2, 1000);
    CTakeJournal running(folder, 600);
    ASSERT_TRUE(running.Begin(2));
    live.Record(2000);
    running.Append(live.take, false);

    CTakeJournal starting(folder, 700);
    {
        const std::vector<CTakeJournal::Leftover> found = starting.FindLeftovers();
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].Path(), folder + "/take-200.wav");
        EXPECT_EQ(found[0].Channels(), 2);
        EXPECT_EQ(found[0].SampleRate(), kRate);
        EXPECT_EQ(found[0].Frames(), 3 * kRate / 4);
        EXPECT_DOUBLE_EQ(found[0].Seconds(), 0.75);
        EXPECT_EQ(found[1].Path(), folder + "/take-100.wav");
        EXPECT_EQ(found[1].Channels(), 1);
        EXPECT_EQ(found[1].Frames(), kRate);
        EXPECT_EQ(found[1].RecordedAt(), 1'700'000'000 - 1) << "the take began a second earlier";

        // While one recorder offers them, another starting recorder does not.
        CTakeJournal alsoStarting(folder, 800);
        EXPECT_TRUE(alsoStarting.FindLeftovers().empty());
    }
    // The empty journal and the stub went; the files that are not ours stayed as they were.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"notes.txt", "take-100.wav", "take-200.wav", "take-400.wav",
                                        "take-450.wav", "take-500.wav", "take-600.wav"}));
    EXPECT_EQ(fs::file_size(folder + "/take-450.wav"), 444u);
}

TEST_F(TakeJournalTest, CountsOnlySamplesThatBothTheHeaderAndTheFileHold)
{
    HandTake hand(2, 1000);
    LeaveJournal(100, hand, 800);
    const std::string path = folder + "/take-100.wav";
    // Killed between an append's samples and its header: the samples are longer.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(400, 'x');
    CTakeJournal starting(folder, 700);
    std::vector<CTakeJournal::Leftover> found = starting.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Frames(), 400);
    found.clear();

    // Cut short after the header was written (a lost tail): the file is shorter, and a half
    // frame does not count.
    fs::resize_file(path, 44 + 101 * 4 + 2);
    found = starting.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Frames(), 101);
}

TEST_F(TakeJournalTest, RestoreMakesTheLeftoverTheTakeJournaledAgainInAFreshFileOfItsOwn)
{
    HandTake hand(2, kRate);
    LeaveJournal(100, hand, 2 * 3000);
    const std::string leftoverPath = folder + "/take-100.wav";
    // Readable by others, and with a second name elsewhere: the new journal shares neither.
    ASSERT_EQ(chmod(leftoverPath.c_str(), 0644), 0);
    ASSERT_EQ(link(leftoverPath.c_str(), (root / "second-name.wav").c_str()), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, leftoverPath.c_str(), times, 0), 0);
    std::time_t recordedAt = 0;
    {
        CTakeJournal journal(folder, 700);
        std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
        ASSERT_EQ(found.size(), 1u);
        recordedAt = found[0].RecordedAt();

        CAudioEngine engine;
        ASSERT_TRUE(engine.OpenSession());
        fixtures::SetUpTake(engine, 1, 1); // the last Record was mono
        ASSERT_TRUE(journal.Restore(found[0], engine));
        const SampleBuffer& take = engine.Take();
        ASSERT_EQ(take.recorded.load(), 6000);
        EXPECT_EQ(take.channels, 2);
        EXPECT_EQ(std::vector<std::int16_t>(take.samples, take.samples + 6000), hand.First(6000));

        // Played as recorded: stereo, at the journal's rate, 16-bit.
        ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
        const fakepa::Stream* playback = fixtures::LastStream();
        EXPECT_EQ(playback->output.channelCount, 2);
        EXPECT_EQ(playback->output.sampleFormat, paInt16);
        EXPECT_EQ(playback->sampleRate, double(kRate));
        engine.CloseSession();

        // The leftover is gone; the take is kept under this recorder's name, in a file of the
        // user's alone, locked, until a clean end.
        EXPECT_EQ(Names(), std::vector<std::string>{"take-700.wav"});
        EXPECT_EQ(journal.Path(), folder + "/take-700.wav");
        struct stat fresh
        {
        };
        ASSERT_EQ(stat(journal.Path().c_str(), &fresh), 0);
        EXPECT_EQ(fresh.st_mode & 0777, 0600u);
        EXPECT_EQ(fresh.st_nlink, 1u);
        ExpectWholeJournal(journal.Path(), hand.take, 6000);
        EXPECT_TRUE(CTakeJournal(folder, 800).FindLeftovers().empty());
    }
    // Left by a crash, it is offered again as the take it was.
    CTakeJournal later(folder, 900);
    std::vector<CTakeJournal::Leftover> found = later.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Frames(), 3000);
    EXPECT_EQ(found[0].RecordedAt(), recordedAt);
}

TEST_F(TakeJournalTest, WhereNoFreshFileFitsTheLeftoverItselfKeepsTheTakeUntilACleanEnd)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directories(folder);
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
        << std::strerror(errno);
    {
        // 40 KB of the 64: there is no room for a second copy.
        HandTake hand(2, 10000);
        LeaveJournal(100, hand, 20000);
        CTakeJournal journal(folder, 700);
        std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
        ASSERT_EQ(found.size(), 1u);
        CAudioEngine engine;
        ASSERT_TRUE(journal.Restore(found[0], engine));
        EXPECT_EQ(engine.Take().recorded.load(), 20000);
        EXPECT_EQ(journal.Path(), folder + "/take-100.wav");
        EXPECT_EQ(Names(), std::vector<std::string>{"take-100.wav"}) << "the partial copy is gone";
        ExpectWholeJournal(journal.Path(), hand.take, 20000);
        EXPECT_TRUE(CTakeJournal(folder, 800).FindLeftovers().empty()) << "it is not locked";
        journal.Discard();
        EXPECT_TRUE(Names().empty());
    }
    EXPECT_EQ(umount(folder.c_str()), 0);
}

TEST_F(TakeJournalTest, AStubUnderItsOwnNameGivesTheTakeAnotherNameAndGoesAtTheNextStart)
{
    // A recorder with this id was killed between making its journal and writing the header;
    // another, still running, is at that moment now.
    fs::create_directories(folder);
    std::ofstream(folder + "/take-700.wav") << "RIFF";
    const int held = open((folder + "/take-701.wav").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    HandTake hand(2, 1000);
    {
        CTakeJournal journal(folder, 700);
        ASSERT_TRUE(journal.Begin(2));
        EXPECT_EQ(journal.Path(), folder + "/take-700-1.wav");
        hand.Record(600);
        journal.Append(hand.take, false);
        ExpectWholeJournal(journal.Path(), hand.take, 600);
        EXPECT_EQ(fs::file_size(folder + "/take-700.wav"), 4u);
    }
    CTakeJournal starting(folder, 800);
    const std::vector<CTakeJournal::Leftover> found = starting.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path(), folder + "/take-700-1.wav");
    EXPECT_EQ(found[0].Frames(), 300);
    // The dead recorder's stub went; the live one's file stayed.
    EXPECT_EQ(Names(), (std::vector<std::string>{"take-700-1.wav", "take-701.wav"}));
    close(held);
}

// Folders and files that another user owns or may write in, and how each is made.
struct NotAloneRow
{
    const char* name;
    bool folder; // else the leftover file
    bool needsRoot;
    std::function<int(const char*)> make;
};

class TakeJournalNotAloneTest : public TakeJournalTest,
                                public testing::WithParamInterface<NotAloneRow>
{
};

TEST_P(TakeJournalNotAloneTest, IsNeitherOfferedNorUsedNorTouched)
{
    const NotAloneRow& row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    HandTake hand(2, 1000);
    LeaveJournal(100, hand, 800);
    const std::string leftover = folder + "/take-100.wav";
    ASSERT_EQ(row.make(row.folder ? folder.c_str() : leftover.c_str()), 0) << std::strerror(errno);
    const fixtures::Bytes before = fixtures::FileBytes(leftover);

    CTakeJournal journal(folder, 700);
    EXPECT_TRUE(journal.FindLeftovers().empty());
    EXPECT_EQ(journal.Begin(2), !row.folder);
    EXPECT_EQ(journal.Error(), row.folder ? CTakeJournal::kFolderNotUsersAlone : 0);
    EXPECT_EQ(fixtures::FileBytes(leftover), before);
    const std::vector<std::string> kept{"take-100.wav"};
    const std::vector<std::string> keptAndNew{"take-100.wav", "take-700.wav"};
    EXPECT_EQ(Names(), row.folder ? kept : keptAndNew);
}

constexpr uid_t kNobody = 65534;

INSTANTIATE_TEST_SUITE_P(Owners, TakeJournalNotAloneTest,
                         testing::Values(NotAloneRow{"folder_of_another_user", true, true,
                                                     [](const char* path)
                                                     {
                                                         return chown(path, kNobody, kNobody);
                                                     }},
                                         NotAloneRow{"folder_writable_by_all", true, false,
                                                     [](const char* path)
                                                     {
                                                         return chmod(path, 0777);
                                                     }},
                                         NotAloneRow{"folder_writable_by_its_group", true, false,
                                                     [](const char* path)
                                                     {
                                                         return chmod(path, 0770);
                                                     }},
                                         NotAloneRow{"file_of_another_user", false, true,
                                                     [](const char* path)
                                                     {
                                                         return chown(path, kNobody, kNobody);
                                                     }},
                                         NotAloneRow{"file_writable_by_all", false, false,
                                                     [](const char* path)
                                                     {
                                                         return chmod(path, 0666);
                                                     }},
                                         NotAloneRow{"file_writable_by_its_group", false, false,
                                                     [](const char* path)
                                                     {
                                                         return chmod(path, 0620);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal whose header counts up to the most a WAV file's lengths can: the file is sparse.
struct LongJournalRow
{
    const char* name;
    int channels;
    std::uint32_t dataBytes;
    std::int64_t journalFrames;
    std::int64_t frames; // what a take can hold of it
};

class TakeJournalLongTest : public TakeJournalTest,
                            public testing::WithParamInterface<LongJournalRow>
{
};

TEST_P(TakeJournalLongTest, OffersWhatATakeCanHoldOfIt)
{
    const LongJournalRow& row = GetParam();
    fs::create_directories(folder);
    const std::string path = folder + "/take-100.wav";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(JournalHeader::Write(fd, row.channels, kRate, row.dataBytes));
    ASSERT_EQ(ftruncate(fd, off_t(44) + off_t(row.dataBytes)), 0) << std::strerror(errno);
    close(fd);

    CTakeJournal journal(folder, 700);
    const std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].JournalFrames(), row.journalFrames);
    EXPECT_EQ(found[0].Frames(), row.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TakeJournalLongTest,
    testing::Values(LongJournalRow{"mono_at_the_limit", 1, 4294967252u, 2147483626, 2147483626},
                    LongJournalRow{"mono_beyond_the_limit", 1, 4294967295u, 2147483647, 2147483626},
                    LongJournalRow{"stereo_at_the_limit", 2, 4294967252u, 1073741813, 1073741813},
                    LongJournalRow{"stereo_beyond_the_limit", 2, 4294967292u, 1073741823,
                                   1073741813}),
    [](const auto& info) { return std::string(info.param.name); });

// Yes that cannot be done: the leftover stays as it was for the next start.
struct FailedRestoreRow
{
    const char* name;
    int error;
};

class TakeJournalFailedRestoreTest : public TakeJournalTest,
                                     public testing::WithParamInterface<FailedRestoreRow>
{
};

TEST_P(TakeJournalFailedRestoreTest, SaysWhyAndLeavesTheLeftoverAndTheTakeAsTheyWere)
{
    HandTake hand(2, 1000);
    LeaveJournal(100, hand, 1600);
    const std::string path = folder + "/take-100.wav";
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    fixtures::RecordFrames(engine, 1, 300);
    fixtures::Bytes before;
    {
        CTakeJournal journal(folder, 700);
        std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
        ASSERT_EQ(found.size(), 1u);
        bool restored = true;
        if (GetParam().error == ENOMEM)
        {
            const refusedallocation::Scope shortOfMemory(1000);
            before = fixtures::FileBytes(path);
            restored = journal.Restore(found[0], engine);
        }
        else
        {
            // Cut short after it was found: its samples end before the header's count.
            fs::resize_file(path, 44 + 1000);
            before = fixtures::FileBytes(path);
            restored = journal.Restore(found[0], engine);
        }
        EXPECT_FALSE(restored);
        EXPECT_EQ(journal.Error(), GetParam().error);
        EXPECT_EQ(engine.Take().recorded.load(), 300) << "the last take changed";
        EXPECT_EQ(engine.Take().channels, 1);
        EXPECT_EQ(Names(), std::vector<std::string>{"take-100.wav"});
    }
    EXPECT_EQ(fixtures::FileBytes(path), before);
    EXPECT_EQ(CTakeJournal(folder, 800).FindLeftovers().size(), 1u) << "not offered again";
    engine.CloseSession();
}

INSTANTIATE_TEST_SUITE_P(Reasons, TakeJournalFailedRestoreTest,
                         testing::Values(FailedRestoreRow{"short_of_memory", ENOMEM},
                                         FailedRestoreRow{"samples_cut_short", EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

// 20 s of stereo: a keep copies it in four pieces, three of 524288 samples and the rest.
constexpr std::int64_t kKeptSamples = 2 * 20 * kRate;

TEST_F(TakeJournalTest, AKeepCopiesOnAThreadOfItsOwnWhileTheWaitSeesHowFarItIs)
{
    HandTake hand(2, 20 * kRate);
    LeaveJournal(100, hand, kKeptSamples);
    CTakeJournal journal(folder, 700);
    std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    // Each read of the samples waits until the waiting thread lets it through, so the keep
    // can only end if it reads on another thread.
    fixtures::HeldReads held(folder + "/take-100.wav", 44);
    std::vector<std::int64_t> copiedWhenLetThrough;
    const bool kept = journal.Restore(
        found[0], engine,
        [&](CTakeJournal::Keeping& keeping)
        {
            EXPECT_EQ(keeping.Samples(), kKeptSamples);
            const bool finished = fixtures::WaitUntil(
                [&]
                {
                    if (held.Waiting() && (copiedWhenLetThrough.empty() ||
                                           keeping.Copied() != copiedWhenLetThrough.back()))
                    {
                        copiedWhenLetThrough.push_back(keeping.Copied());
                        held.Allow(1);
                    }
                    return keeping.Finished();
                },
                10s);
            EXPECT_TRUE(finished);
            EXPECT_EQ(keeping.Copied(), kKeptSamples);
        });
    ASSERT_TRUE(kept);
    EXPECT_FALSE(held.TimedOut()) << "a read waited for the thread that waits";
    EXPECT_EQ(copiedWhenLetThrough, (std::vector<std::int64_t>{0, 524288, 1048576, 1572864}));
    const SampleBuffer& take = engine.Take();
    ASSERT_EQ(take.recorded.load(), kKeptSamples);
    EXPECT_EQ(std::vector<std::int16_t>(take.samples, take.samples + kKeptSamples),
              hand.First(kKeptSamples));
    EXPECT_EQ(Names(), std::vector<std::string>{"take-700.wav"});
    ExpectWholeJournal(journal.Path(), hand.take, kKeptSamples);
    engine.CloseSession();
}

// A Cancel once `pieces` of the copy have been read.
struct CancelledKeepRow
{
    const char* name;
    int pieces;
};

class TakeJournalCancelledKeepTest : public TakeJournalTest,
                                     public testing::WithParamInterface<CancelledKeepRow>
{
};

TEST_P(TakeJournalCancelledKeepTest, ChangesNeitherTheLeftoverNorTheTakeNorTheFolder)
{
    const int pieces = GetParam().pieces;
    HandTake hand(2, 20 * kRate);
    LeaveJournal(100, hand, kKeptSamples);
    const std::string path = folder + "/take-100.wav";
    const fixtures::Bytes before = fixtures::FileBytes(path);
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    fixtures::RecordFrames(engine, 1, 300);
    {
        CTakeJournal journal(folder, 700);
        std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
        ASSERT_EQ(found.size(), 1u);
        fixtures::HeldReads held(path, 44);
        const bool kept = journal.Restore(
            found[0], engine,
            [&](CTakeJournal::Keeping& keeping)
            {
                // The next read waits, or, after the last, the copy has all it reads.
                EXPECT_TRUE(fixtures::WaitUntil(
                    [&]
                    {
                        if (held.Waiting() && held.Passed() < pieces)
                            held.Allow(1);
                        return held.Passed() == pieces && (held.Waiting() || pieces == 4);
                    },
                    10s));
                keeping.Cancel();
                held.Allow(4);
                EXPECT_TRUE(fixtures::WaitUntil([&] { return keeping.Finished(); }, 10s));
            });
        EXPECT_FALSE(kept);
        EXPECT_EQ(journal.Error(), ECANCELED);
        EXPECT_LE(held.Passed(), pieces + 1) << "the copy went on after the Cancel";
        EXPECT_EQ(engine.Take().recorded.load(), 300) << "the last take changed";
        EXPECT_EQ(engine.Take().channels, 1);
        EXPECT_EQ(Names(), std::vector<std::string>{"take-100.wav"});
    }
    EXPECT_EQ(fixtures::FileBytes(path), before);
    EXPECT_EQ(CTakeJournal(folder, 800).FindLeftovers().size(), 1u) << "not offered again";
    engine.CloseSession();
}

INSTANTIATE_TEST_SUITE_P(Moments, TakeJournalCancelledKeepTest,
                         testing::Values(CancelledKeepRow{"before_the_first_piece", 0},
                                         CancelledKeepRow{"after_two_pieces", 2},
                                         CancelledKeepRow{"after_the_last_piece", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakeJournalTest, DeleteRemovesTheLeftover)
{
    HandTake hand(1, 100);
    LeaveJournal(100, hand, 50);
    CTakeJournal journal(folder, 700);
    std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    CTakeJournal::Delete(found[0]);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(journal.FindLeftovers().empty());
}

TEST_F(TakeJournalTest, AppendsWhileTheLibrarysThreadRecordsAndEndsWithTheWholeTake)
{
    // The callback runs on a thread of its own, as the real library's does; the appends read
    // the take while it grows (a data race here shows under ThreadSanitizer).
    fakepa::State().threaded = true;
    fakepa::State().callbackInterval = 1ms;
    {
        CAudioEngine engine;
        StartStereoSecond(engine);
        CTakeJournal journal(folder, 7);
        ASSERT_TRUE(journal.Begin(2));
        int appendsWhileRecording = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (journal.IsWriting() && std::chrono::steady_clock::now() < deadline)
        {
            const bool ended = !engine.IsRecording();
            journal.Append(engine.Take(), ended);
            appendsWhileRecording += ended ? 0 : 1;
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_GT(appendsWhileRecording, 1);
        ASSERT_EQ(engine.Take().recorded.load(), 2 * kRate);
        ExpectWholeJournal(journal.Path(), engine.Take(), 2 * kRate);
        engine.CloseSession();
    }
}

TEST_F(TakeJournalTest, AFileSizeLimitStopsTheJournalWholeAndTheNextStartOffersWhatItHolds)
{
    HandTake hand(2, 10000);
    {
        CTakeJournal journal(folder, 7);
        {
            // Room for the header and three appends of 1000 frames, and a little more.
            const fixtures::FileSizeLimit limit(44 + 3 * 4000 + 100);
            ASSERT_TRUE(limit.Set());
            ASSERT_TRUE(journal.Begin(2));
            for (int refresh = 1; refresh <= 5; ++refresh)
            {
                hand.Record(refresh * 2000);
                journal.Append(hand.take, false);
                EXPECT_EQ(journal.IsWriting(), refresh <= 3) << "refresh " << refresh;
            }
            EXPECT_EQ(journal.Error(), EFBIG);
        }
        ExpectWholeJournal(journal.Path(), hand.take, 6000);
    }
    CTakeJournal starting(folder, 8);
    const std::vector<CTakeJournal::Leftover> found = starting.FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Frames(), 3000);
    EXPECT_EQ(Names(), std::vector<std::string>{"take-7.wav"});
}

// A file system that refuses locks: flock fails with `error`, as on an NFS mount without its
// lock daemon (ENOLCK) or a file system that has no flock at all (EINVAL); or every new file
// held by another process (EWOULDBLOCK), as a starting recorder holds one for a moment.
struct RefusedLockRow
{
    const char* name;
    int error;
};

class TakeJournalRefusedLockTest : public TakeJournalTest,
                                   public testing::WithParamInterface<RefusedLockRow>
{
};

TEST_P(TakeJournalRefusedLockTest, BeginGivesUpAtOnceWithTheReasonAndLeavesNoFile)
{
    struct Outcome
    {
        bool begun;
        int error;
        std::int64_t microseconds;
    };
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The filter stays with the process that installs it, so the journal starts in a child.
    const pid_t child = fork();
    if (child == 0)
    {
        using fixtures::RefusedCall;
        if (!fixtures::RefuseCalls(
                {{SYS_flock, 1, RefusedCall::Test::AnyBit, LOCK_EX, GetParam().error}}))
            _exit(3);
        alarm(30); // a Begin that never returns does not leave the child behind
        CTakeJournal journal(folder, 7);
        const auto started = std::chrono::steady_clock::now();
        const bool begun = journal.Begin(2);
        const auto took = std::chrono::steady_clock::now() - started;
        const Outcome outcome{begun, journal.Error(),
                              std::chrono::duration_cast<std::chrono::microseconds>(took).count()};
        _exit(write(report[1], &outcome, sizeof outcome) == ssize_t(sizeof outcome) ? 0 : 4);
    }
    close(report[1]);
    Outcome outcome{};
    const ssize_t got = read(report[0], &outcome, sizeof outcome);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not report";
    ASSERT_EQ(got, ssize_t(sizeof outcome));

    EXPECT_FALSE(outcome.begun);
    EXPECT_EQ(outcome.error, GetParam().error)
        << std::strerror(outcome.error) << " in place of " << std::strerror(GetParam().error);
    EXPECT_LT(outcome.microseconds, 100'000) << "the window waits that long to start a take";
    // A journal that no lock holds would be offered as a leftover by the next recorder.
    EXPECT_TRUE(Names().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, TakeJournalRefusedLockTest,
                         testing::Values(RefusedLockRow{"no_locks_available", ENOLCK},
                                         RefusedLockRow{"no_flock_at_all", EINVAL},
                                         RefusedLockRow{"every_name_held", EWOULDBLOCK}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StateHomeRow
{
    const char* name;
    const char* stateHome;
    const char* folder;
};

class TakeJournalFolderTest : public testing::TestWithParam<StateHomeRow>
{
};

TEST_P(TakeJournalFolderTest, IsPeltoInTheStateFolderWithOneSeparator)
{
    const fixtures::ScopedVariable state("XDG_STATE_HOME", GetParam().stateHome);
    EXPECT_EQ(CTakeJournal::DefaultFolder(), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    StateHomes, TakeJournalFolderTest,
    testing::Values(StateHomeRow{"plain", "/x/state", "/x/state/pelto"},
                    StateHomeRow{"trailing_separator", "/x/state/", "/x/state/pelto"},
                    StateHomeRow{"trailing_separators", "/x/state//", "/x/state/pelto"},
                    StateHomeRow{"root", "/", "/pelto"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakeJournalTest, AFolderThatCannotBeMadeLeavesTheTakeUnjournaledWithTheReason)
{
    std::ofstream(root / "state") << "a file where the folders go";
    CTakeJournal journal(folder, 7);
    EXPECT_FALSE(journal.Begin(2));
    EXPECT_EQ(journal.Error(), ENOTDIR);
    EXPECT_FALSE(journal.IsWriting());
}

TEST_F(TakeJournalTest, WithoutAFolderThereIsNoJournal)
{
    CTakeJournal journal("", 7);
    EXPECT_FALSE(journal.Begin(2));
    EXPECT_EQ(journal.Error(), ENOENT);
    EXPECT_FALSE(journal.IsWriting());
    HandTake hand(2, 100);
    hand.Record(200);
    journal.Append(hand.take, true);
    EXPECT_TRUE(journal.FindLeftovers().empty());
}

TEST_F(TakeJournalTest, WhereTheDiskFillsUpTheRecordingGoesOnAndTheJournalStopsWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directories(folder);
    // Its root is the user's alone, as the folder it stands in for.
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
        << std::strerror(errno);
    {
        CAudioEngine engine;
        StartStereoSecond(engine);
        CTakeJournal journal(folder, 7);
        ASSERT_TRUE(journal.Begin(2));
        // A second of stereo, 172 KiB, in refreshes of a tenth of a second each.
        std::int64_t lastWhole = 0;
        for (int refresh = 0; refresh < 10; ++refresh)
        {
            fakepa::Pump(fixtures::LastStream(), 4410);
            journal.Append(engine.Take(), false);
            if (journal.IsWriting())
                lastWhole = engine.Take().recorded.load();
        }
        EXPECT_EQ(engine.Take().recorded.load(), 2 * kRate) << "the recording stopped";
        EXPECT_FALSE(journal.IsWriting());
        EXPECT_GT(lastWhole, 0);
        ExpectWholeJournal(journal.Path(), engine.Take(), lastWhole);
        journal.Append(engine.Take(), true);
        ExpectWholeJournal(journal.Path(), engine.Take(), lastWhole);
        engine.CloseSession();
    }
    EXPECT_EQ(umount(folder.c_str()), 0);
}
} // namespace
