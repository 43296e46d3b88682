/*
 * Checks SaveWav on real files in the fixture's folder: the bytes it writes, what happens to
 * whatever already stands at the target path, and what is left after a failure. A test typically
 * puts a known take into the engine, prepares the target (a link, a FIFO, a device, a read-only
 * folder), saves, and compares the bytes read back with the sample ramp or with a reference save.
 * Setup goes through ASSERT_NO_FATAL_FAILURE, because a fatal failure inside a helper returns only
 * from that helper. State shared by the whole process, such as the umask and current folder, is
 * put back within the test that changes it.
 */
#include "tests/support/ScopedVariable.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::FileNames;
using fixtures::Le16;
using fixtures::Le32;
using fixtures::SaveAsNobody;
using fixtures::SaveWavTest;
using fixtures::WriteBytes;

// Takes the four bytes from `at` without a bounds check, so callers assert the file's size first.
std::string Tag(const Bytes& b, std::size_t at)
{
    return std::string(b.begin() + long(at), b.begin() + long(at) + 4);
}

// The name becomes the test's suffix, so it must be unique and made of letters, digits and
// underscores.
struct HeaderCase
{
    const char* name;
    int channels;
    int frames;
};

class SaveWavHeaderTest : public SaveWavTest, public testing::WithParamInterface<HeaderCase>
{
};

TEST_P(SaveWavHeaderTest, WritesOneHeaderAndTheRecordedSamplesAsStored)
{
    const HeaderCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, c.channels, c.frames));

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();

    const Bytes b = FileBytes(folder / "take.wav");
    // Two bytes a sample: 10 stereo frames give 10 * 2 * 2 = 40, so a file of 84 bytes.
    const std::uint32_t data = std::uint32_t(c.frames * c.channels * 2);
    // An ASSERT, since every read below indexes into these bytes and a short file would be read
    // past its end.
    ASSERT_EQ(b.size(), 44 + data);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    // The RIFF size leaves out its own eight bytes of tag and length: 44 - 8 = 36, plus the data.
    EXPECT_EQ(Le32(b, 4), 36 + data);
    EXPECT_EQ(Tag(b, 8), "WAVE");
    EXPECT_EQ(Tag(b, 12), "fmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1);
    EXPECT_EQ(Le16(b, 22), c.channels);
    EXPECT_EQ(Le32(b, 24), 44100u);
    // Bytes per second: 88200 for mono, 176400 for stereo.
    EXPECT_EQ(Le32(b, 28), 44100u * c.channels * 2);
    EXPECT_EQ(Le16(b, 32), c.channels * 2);
    EXPECT_EQ(Le16(b, 34), 16);
    EXPECT_EQ(Tag(b, 36), "data");
    EXPECT_EQ(Le32(b, 40), data);
    // Interleaved as captured: the ramp's sample n is at data offset 2n.
    for (int n = 0; n < c.frames * c.channels; ++n)
        ASSERT_EQ(std::int16_t(Le16(b, 44 + 2 * std::size_t(n))), fakepa::Ramp(n)) << n;
}

// The takes without frames check that a header with a data length of 0 is still written in full.
INSTANTIATE_TEST_SUITE_P(Takes, SaveWavHeaderTest,
                         testing::Values(HeaderCase{"mono_10_frames", 1, 10},
                                         HeaderCase{"stereo_10_frames", 2, 10},
                                         HeaderCase{"stereo_stopped_after_2000_frames", 2, 2000},
                                         HeaderCase{"empty_mono_take", 1, 0},
                                         HeaderCase{"empty_stereo_take", 2, 0}),
                         [](const auto& info) { return info.param.name; });

// Reads the file with two independent parsers, so that a header mistake shared by the saving code
// and the byte checks above would still show.
TEST_F(SaveWavTest, TheFileReadsBackThroughTheLibraryAndSox)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav")));

    // Opening for reading expects a zeroed SF_INFO, which the library then fills in.
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "take.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 3000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Counted in samples, not frames: 3000 stereo frames are 6000 shorts.
    std::vector<short> samples(6000);
    EXPECT_EQ(sf_read_short(file, samples.data(), 6000), 6000);
    sf_close(file);
    for (int n = 0; n < 6000; ++n)
        ASSERT_EQ(samples[std::size_t(n)], fakepa::Ramp(n));

    // soxi answers one question per call.
    const std::vector<std::pair<const char*, std::string>> questions{
        {"-r", "44100"}, {"-c", "2"}, {"-s", "3000"}, {"-b", "16"}, {"-e", "Signed Integer PCM"}};
    for (const auto& [option, expected] : questions)
    {
        // The quotes keep a path with spaces as one argument to the shell that popen starts.
        const std::string command =
            std::string("soxi ") + option + " '" + (folder / "take.wav").string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char text[256] = {};
        const std::size_t read = fread(text, 1, sizeof text - 1, pipe);
        // popen succeeds even when the shell cannot find soxi; that shows only here, as a nonzero
        // exit status.
        ASSERT_EQ(pclose(pipe), 0) << command;
        EXPECT_EQ(std::string(text, read), expected + "\n") << option;
    }
}

TEST_F(SaveWavTest, SavingLeavesTheTakeAsItWasForAnotherSaveAndForPlayback)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1500));
    ASSERT_TRUE(engine.SaveWav(PathOf("a.wav")));
    const Bytes first = FileBytes(folder / "a.wav");
    // The second save to a.wav meets an existing file and b.wav a new one, so both ways must give
    // the same bytes.
    ASSERT_TRUE(engine.SaveWav(PathOf("a.wav")));
    ASSERT_TRUE(engine.SaveWav(PathOf("b.wav")));
    EXPECT_EQ(FileBytes(folder / "a.wav"), first);
    EXPECT_EQ(FileBytes(folder / "b.wav"), first);
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"a.wav", "b.wav"}));

    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* playback = fixtures::LastStream();
    // 2048 is more than the take's 1500 frames, so a single pump reaches the end and reports
    // paComplete.
    ASSERT_EQ(fakepa::Pump(playback, 2048), paComplete);
    const auto& played = fakepa::LastOutput(playback);
    for (int n = 0; n < 3000; ++n)
        ASSERT_EQ(played[std::size_t(n)], fakepa::Ramp(n));
}

TEST_F(SaveWavTest, ANewFileGetsTheUsualModeAndAReplacedOneKeepsItsMode)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    // Fixes the mask so that the expected mode does not hang on the caller's environment: 0666
    // less 022 is 0644.
    const mode_t mask = umask(022);
    ASSERT_TRUE(engine.SaveWav(PathOf("new.wav")));
    EXPECT_EQ(fs::status(folder / "new.wav").permissions(), fs::perms(0644));

    WriteBytes(folder / "old.wav", {1, 2, 3});
    // 0640 differs from the 0644 a new file would get, so a kept mode can be told from a fresh
    // one.
    fs::permissions(folder / "old.wav", fs::perms(0640));
    ASSERT_TRUE(engine.SaveWav(PathOf("old.wav")));
    EXPECT_EQ(fs::status(folder / "old.wav").permissions(), fs::perms(0640));
    umask(mask);
}

TEST_F(SaveWavTest, ARelativePathIsRelativeToTheCurrentFolder)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const bool saved = engine.SaveWav("DebugPelto.wav");
    // The current folder belongs to the whole process, so it is put back before the assertion,
    // which may return early.
    fs::current_path(before);
    ASSERT_TRUE(saved) << engine.GetSaveErrorText();
    // 44 bytes of header and 10 mono samples of 2 bytes.
    EXPECT_EQ(FileBytes(folder / "DebugPelto.wav").size(), 64u);
}

TEST_F(SaveWavTest, ANameAsLongAsTheFolderAllowsIsSaved)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    // 251 + 4 = 255 bytes. A working file named by adding to the target's own name would be too
    // long to create here.
    const std::string name = std::string(251, 'n') + ".wav"; // the longest a name can be
    ASSERT_TRUE(engine.SaveWav(PathOf(name))) << engine.GetSaveErrorText();
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{name});
}

TEST_F(SaveWavTest, ALinkIsFollowedToTheFileItNames)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    // Reference bytes of the same take, made before anything stands at the target.
    const Bytes take = FreshSave();
    fs::create_directory(folder / "real");
    WriteBytes(folder / "real" / "take.wav", {1, 2, 3});
    fs::create_symlink(folder / "real" / "take.wav", folder / "link.wav");

    ASSERT_TRUE(engine.SaveWav(PathOf("link.wav"))) << engine.GetSaveErrorText();

    // Renaming a new file over link.wav would have turned the link into a plain file and left the
    // real one with its old bytes.
    EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));
    EXPECT_EQ(FileBytes(folder / "real" / "take.wav"), take);
    EXPECT_EQ(FileBytes(folder / "link.wav"), take);
    // Looks in the real file's folder too, where a leftover working file would otherwise go
    // unseen.
    EXPECT_EQ(FileNames(folder / "real"), std::vector<std::string>{"take.wav"});
}

// The parameter is the channel count.
class SaveBeforeAnyRecordingTest : public SaveWavTest, public testing::WithParamInterface<int>
{
};

TEST_P(SaveBeforeAnyRecordingTest, WritesAnEmpty44100HzFileWithTheEnginesChannels)
{
    // As the window leaves the engine after start-up: channels set, no rate yet.
    const int channels = GetParam();
    engine.SetChannels(channels);

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();

    // Narrowed here because an int variable cannot go into the braced list of bytes below; 1 and 2
    // fit.
    const unsigned char c = static_cast<unsigned char>(channels);
    // Mono gives 88200 = 0x15888, stored low byte first as 88 58 01 00; stereo gives 176400 =
    // 0x2B110, stored as 10 B1 02 00.
    const std::uint32_t perSecond = 44100u * 2 * c;
    // The whole 44-byte header, numbers low byte first: 0x44, 0xAC is 44100, and the RIFF size is
    // a bare 36 because no data follows.
    const Bytes expected{'R',
                         'I',
                         'F',
                         'F',
                         36,
                         0,
                         0,
                         0,
                         'W',
                         'A',
                         'V',
                         'E',
                         'f',
                         'm',
                         't',
                         ' ',
                         16,
                         0,
                         0,
                         0,
                         1,
                         0,
                         c,
                         0,
                         0x44,
                         0xAC,
                         0,
                         0,
                         static_cast<unsigned char>(perSecond & 0xFF),
                         static_cast<unsigned char>(perSecond >> 8 & 0xFF),
                         static_cast<unsigned char>(perSecond >> 16),
                         0,
                         static_cast<unsigned char>(2 * c),
                         0,
                         16,
                         0,
                         'd',
                         'a',
                         't',
                         'a',
                         0,
                         0,
                         0,
                         0};
    EXPECT_EQ(FileBytes(folder / "take.wav"), expected);

    // The library must also accept a file without frames, not just find the expected bytes in it.
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "take.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 0);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    sf_close(file);
}

INSTANTIATE_TEST_SUITE_P(Channels, SaveBeforeAnyRecordingTest, testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "mono" : "stereo"; });

// Both names share one inode, so the new take reaches the second name only if the bytes are
// written into the existing file; a rename over take.wav would leave the other name with the old
// bytes.
TEST_F(SaveWavTest, AHardLinkedTargetShowsTheNewTakeAtEveryName)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const Bytes take = FreshSave();
    WriteBytes(folder / "take.wav", {1, 2, 3});
    fs::create_hard_link(folder / "take.wav", folder / "other name.wav");

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();

    EXPECT_EQ(FileBytes(folder / "take.wav"), take);
    EXPECT_EQ(FileBytes(folder / "other name.wav"), take);
    // Still 2: the names were not parted and made equal by copying.
    EXPECT_EQ(fs::hard_link_count(folder / "take.wav"), 2u);
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"other name.wav", "take.wav"}));
}

// A process that reads the FIFO at `fifo` into `into`, stopping after `limit` bytes.
pid_t StartReader(const fs::path& fifo, const fs::path& into, std::size_t limit = SIZE_MAX)
{
    // The parent gets the child's pid and must wait for it. The child leaves only through _exit,
    // so it neither returns into the test run nor flushes output buffers copied from the parent.
    const pid_t child = fork();
    if (child != 0)
        return child;
    // A save that never opens the FIFO fails the test instead of hanging it.
    alarm(20);
    // Blocks until some process opens the FIFO for writing, so the output file below is not
    // created before then.
    const int in = open(fifo.c_str(), O_RDONLY);
    const int out = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char chunk[4096];
    // The limit is tested between reads, not within one: with a limit of 100 the first chunk, up
    // to 4096 bytes, is still taken whole, and then the reader stops.
    std::size_t total = 0;
    for (ssize_t got; total < limit && (got = read(in, chunk, sizeof chunk)) > 0; total += got)
        if (write(out, chunk, std::size_t(got)) != got)
            _exit(1);
    // Leaving closes the read end, which is what a writer still at work notices.
    _exit(in >= 0 && out >= 0 ? 0 : 1);
}

TEST_F(SaveWavTest, AFifoReadByAnotherProcessGetsTheWholeFileAndStaysAFifo)
{
    // More than a pipe holds, so that the reader must keep up with the save.
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 44100));
    const Bytes take = FreshSave();
    ASSERT_EQ(mkfifo((folder / "take.wav").c_str(), 0644), 0);
    // Started before the save, because a blocking open for writing waits for a reader and this
    // process cannot be both ends at once.
    const pid_t reader = StartReader(folder / "take.wav", folder / "read.wav");

    const bool saved = engine.SaveWav(PathOf("take.wav"));
    int status = 0;
    // Waits before any assertion: the child is then reaped even if one returns early, and read.wav
    // is complete when compared.
    waitpid(reader, &status, 0);

    ASSERT_TRUE(saved) << engine.GetSaveErrorText();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FileBytes(folder / "read.wav"), take);
    EXPECT_TRUE(fs::is_fifo(folder / "take.wav"));
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"read.wav", "take.wav"}));
}

TEST_F(SaveWavTest, AFifoWhoseReaderLeavesEarlyFailsTheSaveAndTheProcessLives)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 44100));
    ASSERT_EQ(mkfifo((folder / "take.wav").c_str(), 0644), 0);
    // The file is 44 + 176400 bytes, far more than the reader takes and a default pipe holds, so
    // the save is still writing when the reader goes.
    const pid_t reader = StartReader(folder / "take.wav", folder / "read.wav", 100);

    const bool saved = engine.SaveWav(PathOf("take.wav"));
    waitpid(reader, nullptr, 0);

    EXPECT_FALSE(saved);
    // The text of EPIPE. The SIGPIPE that comes with it would by default end the process, so
    // reaching this line shows that the signal did not.
    EXPECT_EQ(engine.GetSaveErrorText(), "Broken pipe");
    EXPECT_TRUE(fs::is_fifo(folder / "take.wav"));
    // A later save still works: nothing of the failed one is left behind.
    const pid_t second = StartReader(folder / "take.wav", folder / "read.wav");
    EXPECT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();
    waitpid(second, nullptr, 0);
    // 176444 bytes: the header and 44100 stereo frames of 4 bytes, whole again after the failure.
    EXPECT_EQ(fs::file_size(folder / "read.wav"), 44u + 4 * 44100);
}

TEST_F(SaveWavTest, AFifoIsNotOpenedWhenTheTakeCannotBeMadeForIt)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1000));
    ASSERT_EQ(mkfifo((folder / "take.wav").c_str(), 0644), 0);
    const pid_t reader = StartReader(folder / "take.wav", folder / "read.wav");
    // Held in an optional so that the variable can be put back right after the save and not at the
    // end of the test.
    std::optional<fixtures::ScopedVariable> scratch;
    // A scratch folder that does not exist makes the save fail before it has anything to send.
    scratch.emplace("TMPDIR", (folder / "missing").c_str());

    const bool saved = engine.SaveWav(PathOf("take.wav"));
    scratch.reset();
    // The reader waits for a writer (once it has come to open the FIFO): had the save opened
    // it, the reader would have seen an empty stream end and be gone.
    int writer = -1;
    // With O_NONBLOCK, opening for writing fails at once while no reader has the FIFO open, so
    // retrying covers a child that has not got there yet, and a reader already gone ends in a
    // timeout instead of a hang.
    const bool waiting = fixtures::WaitUntil(
        [&] { return (writer = open((folder / "take.wav").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
        std::chrono::seconds(5));
    if (waiting)
    {
        // One byte marks the stream as the test's own: read.wav must hold just this, so nothing
        // came from the save.
        EXPECT_EQ(write(writer, "x", 1), 1);
        // Must come before waitpid, as the reader has no limit and ends only when the last writer
        // closes.
        close(writer);
    }
    waitpid(reader, nullptr, 0);

    EXPECT_FALSE(saved);
    // Named, since the path the host gave is not where it went wrong.
    EXPECT_EQ(std::string(engine.GetSaveErrorText()),
              (folder / "missing").string() + ": No such file or directory");
    EXPECT_TRUE(waiting) << "the reader had gone";
    EXPECT_EQ(FileBytes(folder / "read.wav"), Bytes{'x'});
}

TEST_F(SaveWavTest, ADeviceStaysADevice)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1000));
    // The null device, under a name of the test's own.
    if (mknod((folder / "take.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "skipped: this machine refuses to make a device node (" << strerror(errno)
                     << ")";

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();

    // A save that renamed a file into place would have left a regular file here.
    EXPECT_TRUE(fs::is_character_file(folder / "take.wav"));
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

// `saved` is the expected outcome, which rests on the file's mode alone since the folder is
// read-only in every case.
struct UnwritableFolderCase
{
    const char* name;
    fs::perms fileMode;
    bool saved;
};

class UnwritableFolderTest : public SaveWavTest,
                             public testing::WithParamInterface<UnwritableFolderCase>
{
};

TEST_P(UnwritableFolderTest, AFileThatCanBeWrittenIsSavedInPlaceAndNoOtherIs)
{
    const UnwritableFolderCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 100));
    const Bytes take = FreshSave();
    const Bytes old{7, 7, 7, 7};
    WriteBytes(folder / "take.wav", old);
    fs::permissions(folder / "take.wav", c.fileMode);
    // 0555 lets others list and enter the folder but not create, rename or remove in it, so
    // writing into the existing file is the only way left.
    fs::permissions(folder, fs::perms(0555));

    // Run as nobody because root passes over permission bits, and the refusals would not happen.
    const fixtures::ChildSave save = SaveAsNobody(engine, PathOf("take.wav"));
    // Put back before the assertions, so that an early return does not leave a folder that cannot
    // be emptied.
    fs::permissions(folder, fs::perms(0755));

    // Status 3 means the child could not change user, which says nothing about the save; 0 is a
    // save that worked and 1 one that failed.
    ASSERT_NE(save.status, 3) << "could not become nobody";
    EXPECT_EQ(save.status, c.saved ? 0 : 1) << save.reason;
    EXPECT_EQ(save.reason, c.saved ? "" : "Permission denied");
    // A refused save must leave the old four bytes, not a file already cut short.
    EXPECT_EQ(FileBytes(folder / "take.wav"), c.saved ? take : old);
    EXPECT_EQ(fs::status(folder / "take.wav").permissions(), c.fileMode);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnwritableFolderTest,
    testing::Values(UnwritableFolderCase{"writable_file_saved_in_place", fs::perms(0666), true},
                    UnwritableFolderCase{"read_only_file_refused", fs::perms(0444), false}),
    [](const auto& info) { return info.param.name; });

struct ModeCase
{
    const char* name;
    mode_t mode;
};

class SetIdTargetTest : public SaveWavTest, public testing::WithParamInterface<ModeCase>
{
};

TEST_P(SetIdTargetTest, TheNewFileKeepsOnlyThePermissionBits)
{
    const mode_t mode = GetParam().mode;
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const Bytes take = FreshSave();
    WriteBytes(folder / "take.wav", {1, 2, 3});
    // Set after the bytes are written, as writing to a file can itself clear the set-id bits.
    ASSERT_EQ(chmod((folder / "take.wav").c_str(), mode), 0);

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav"))) << engine.GetSaveErrorText();

    // The keyword is needed, as stat is also the name of the function called below.
    struct stat after
    {
    };
    ASSERT_EQ(stat((folder / "take.wav").c_str(), &after), 0);
    // Masked with 07777 so that the set-id and sticky bits are compared too: 04755 must come out
    // as 0755, and 01644 as 0644.
    EXPECT_EQ(after.st_mode & 07777, mode & 0777);
    EXPECT_EQ(FileBytes(folder / "take.wav"), take);
}

INSTANTIATE_TEST_SUITE_P(Modes, SetIdTargetTest,
                         testing::Values(ModeCase{"setuid", 04755}, ModeCase{"setgid", 02750},
                                         ModeCase{"both_ids_and_sticky", 07777},
                                         ModeCase{"sticky", 01644}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SaveWavTest, ATakeRefusedForItsSizeLeavesTheLastTakeToSaveAsRecorded)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 10));
    // Changes the engine's settings to one channel for a take that is then refused, so settings
    // and recorded take disagree when the save comes.
    fixtures::SetUpTake(engine, 1, 99999);
    ASSERT_FALSE(engine.PrepareRecording(RecordCallback));

    ASSERT_TRUE(engine.SaveWav(PathOf("take.wav")));
    const Bytes b = FileBytes(folder / "take.wav");
    // 44 + 10 * 2 * 2 = 84, with 2 channels below: the header describes the recorded take, not the
    // refused settings.
    ASSERT_EQ(b.size(), 84u);
    EXPECT_EQ(Le16(b, 22), 2);
}

TEST_F(SaveWavTest, ASaveDuringARecordingWritesAWholePrefixOfTheTake)
{
    // The session is closed before the fake is reset and opened again after its settings are in
    // place, so that the recording runs on the threaded fake.
    engine.CloseSession();
    fakepa::Reset();
    fakepa::State().threaded = true;
    fakepa::State().callbackInterval = std::chrono::milliseconds(1);
    ASSERT_TRUE(engine.OpenSession());
    fixtures::SetUpTake(engine, 2, 60);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    // Saves on a fast disk (a tmpfs) could all come before the first callback.
    ASSERT_TRUE(fixtures::WaitUntil([&] { return engine.Take().recorded.load() > 0; },
                                    std::chrono::seconds(10)));

    std::uint32_t lastLength = 0;
    // Also stops if the recording ends first, since later saves would no longer overlap it.
    for (int save = 0; save < 10 && engine.IsRecording(); ++save)
    {
        ASSERT_TRUE(engine.SaveWav(PathOf("take.wav")));
        const Bytes b = FileBytes(folder / "take.wav");
        const std::uint32_t length = Le32(b, 40);
        // The length in the header and the bytes that follow must come from one reading of the
        // growing take; two readings could disagree.
        ASSERT_EQ(b.size(), 44 + std::size_t(length));
        ASSERT_EQ(Le32(b, 4), 36 + length);
        ASSERT_EQ(length % 4, 0u) << "whole stereo frames only";
        // The take only grows, so a later save may repeat a length but not fall below it.
        ASSERT_GE(length, lastLength);
        // Mismatches are counted and asserted once per save, which keeps a bad save to one
        // message.
        std::size_t wrong = 0;
        for (std::uint32_t n = 0; n < length / 2; ++n)
            wrong += std::int16_t(Le16(b, 44 + 2 * std::size_t(n))) != fakepa::Ramp(n);
        ASSERT_EQ(wrong, 0u) << "samples differ from the take in save " << save;
        lastLength = length;
    }
    // Fails if the loop ended before any save was compared.
    EXPECT_GT(lastLength, 0u);
    EXPECT_TRUE(engine.StopRecording());
}

// Every failed save ends with the same outcome: false, a reason, and the folder as it was.
class SaveWavFailureTest : public SaveWavTest
{
protected:
    // `place` is the folder whose listing must still equal `before`; an empty `old` means that the
    // target had no bytes to compare.
    void ExpectNothingLost(const fs::path& place, const CString& target, bool saved,
                           const std::vector<std::string>& before, const Bytes& old)
    {
        EXPECT_FALSE(saved);
        EXPECT_FALSE(engine.GetSaveErrorText().IsEmpty());
        // Listing a folder that is not there would throw, so the check is left out for one.
        if (fs::exists(place))
        {
            EXPECT_EQ(FileNames(place), before);
        }
        if (!old.empty())
        {
            EXPECT_EQ(FileBytes(static_cast<const char*>(target)), old);
        }
    }
};

TEST_F(SaveWavFailureTest, AFolderThatDoesNotExist)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 100));
    const bool saved = engine.SaveWav(PathOf("missing/take.wav"));
    // The empty listing also shows that the missing folder was not created on the way.
    ExpectNothingLost(folder, PathOf("missing/take.wav"), saved, {}, {});
    EXPECT_EQ(engine.GetSaveErrorText(), "No such file or directory");
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(SaveWavFailureTest, APathThatIsAFolder)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 100));
    fs::create_directory(folder / "take.wav");
    const bool saved = engine.SaveWav(PathOf("take.wav"));
    // No old bytes are given, as the target is a folder; its survival is checked below.
    ExpectNothingLost(folder, PathOf("take.wav"), saved, {"take.wav"}, {});
    EXPECT_TRUE(fs::is_directory(folder / "take.wav"));
}
} // namespace
