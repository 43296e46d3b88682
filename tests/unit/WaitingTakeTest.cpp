// A take that waits for sound, or ends after silence, in the engine over the fake library:
// the last take stays whole until sound starts the new one. And the monitor stream.
#include "tests/support/EngineFixtures.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using fixtures::LastStream;
using fixtures::WaitUntil;

constexpr std::int64_t kQuietFrames = 5000; // stereo frames of silence before the sound
constexpr std::int16_t kLoud = 8000;

// The index counts samples across both channels, so the sound begins at sample 10000, which is
// frame 5000 in stereo. It starts again from zero with a new stream, whatever was recorded before.
std::int16_t QuietThenLoud(std::int64_t sample)
{
    return sample < kQuietFrames * 2 ? 0 : kLoud;
}

// 2000 stereo frames of sound, then silence. The level is negative, so the trigger has to compare
// magnitudes.
std::int16_t LoudThenQuiet(std::int64_t sample)
{
    return sample < 2000 * 2 ? -kLoud : 0;
}

// Starts each test with a finished stereo take in the engine, so that a wait has something to
// preserve. Tests then call StartWaiting, pump the fake stream by hand and check with
// ExpectLastTakeWhole that the old take is untouched.
class WaitingTakeTest : public fixtures::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        ASSERT_TRUE(engine.OpenSession());
        // The last take: 1024 stereo frames of the ramp.
        ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1024));
        // Kept to compare addresses: a wait must leave the last take in the same storage, not in a
        // copy.
        lastSamples = engine.Take().samples;
        // Set only after the last take is recorded, because that take must hold the ramp that
        // ExpectLastTakeWhole looks for.
        fakepa::State().inputSignal = QuietThenLoud;
    }

    // Prepares and starts a mono or stereo take that waits for sound at -45 dBFS with a
    // pre-roll of 300 frames.
    void StartWaiting(int channels, int sampleRate = takeformat::kSampleRate)
    {
        fixtures::SetUpTake(engine, channels, 1);
        engine.SetSampleRate(sampleRate);
        CAudioEngine::Trigger trigger;
        trigger.threshold = MagnitudeAt(-45.0);
        trigger.startOnSound = true;
        trigger.preRollFrames = 300;
        // A failed ASSERT returns only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(engine.PrepareTriggeredRecording(trigger));
        ASSERT_TRUE(engine.StartRecording());
    }

    // Checks that Take() still gives the old take: the same storage, two channels and all 1024
    // frames of the ramp, that is 2048 samples. The count is asserted before the samples are read.
    void ExpectLastTakeWhole()
    {
        const SampleBuffer& take = engine.Take();
        EXPECT_EQ(take.samples, lastSamples);
        EXPECT_EQ(take.channels, 2);
        ASSERT_EQ(take.recorded.load(), 2048);
        for (int n = 0; n < 2048; ++n)
            ASSERT_EQ(take.samples[n], fakepa::Ramp(n)) << n;
    }

    CAudioEngine engine;
    const std::int16_t* lastSamples = nullptr;
};

// The wait is mono and the last take stereo, so a playback that used the waiting take's channels
// would show. The 4096 mono samples pumped end before the sound at sample 10000.
TEST_F(WaitingTakeTest, StopWhileWaitingKeepsTheLastTakeToPlayWithItsOwnChannels)
{
    ASSERT_NO_FATAL_FAILURE(StartWaiting(1));
    fakepa::Pump(LastStream(), 4096);
    EXPECT_TRUE(engine.WaitingForSound());
    EXPECT_FALSE(engine.FollowTrigger());
    ExpectLastTakeWhole();

    // Stopping gives up the wait without making the new take current, so playback below opens with
    // the old take's two channels.
    ASSERT_TRUE(engine.StopRecording());
    EXPECT_FALSE(engine.WaitingForSound());
    EXPECT_FALSE(engine.FollowTrigger());
    ExpectLastTakeWhole();
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* play = LastStream();
    EXPECT_EQ(play->output.channelCount, 2);
    fakepa::Pump(play, 1024);
    const std::vector<std::int16_t>& heard = fakepa::LastOutput(play);
    ASSERT_EQ(heard.size(), 2048u);
    for (int n = 0; n < 2048; ++n)
        ASSERT_EQ(heard[std::size_t(n)], fakepa::Ramp(n)) << n;
    ASSERT_TRUE(engine.StopPlayback());
}

// The format the window asks of the waiting take, against the last take's stereo at 44.1 kHz.
struct WaitingFormat
{
    const char* name;
    int channels;
    int sampleRate;
};

// WaitingTakeTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class WaitingFormatTest : public WaitingTakeTest, public testing::WithParamInterface<WaitingFormat>
{
};

// Asks for the length, the saved file and playback while a take of another format waits; all three
// must use the last take's format, not the one just set on the engine.
TEST_P(WaitingFormatTest, SaveAndPlayWhileWaitingGiveTheLastTakeInItsOwnFormat)
{
    const WaitingFormat& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWaiting(c.channels, c.sampleRate));
    fakepa::Pump(LastStream(), 1024);
    ASSERT_TRUE(engine.WaitingForSound());
    // At the waiting take's 22050 Hz the same 1024 frames would come out twice as long.
    EXPECT_DOUBLE_EQ(engine.RecordedSeconds(), 1024.0 / 44100);

    // The case name is in the path so that the cases do not share a file.
    const std::string path = testing::TempDir() + "waiting_" + c.name + ".wav";
    ASSERT_TRUE(engine.SaveWav(path.c_str())) << engine.GetSaveErrorText();
    const fixtures::Bytes b = fixtures::FileBytes(path);
    std::filesystem::remove(path);
    // A 44-byte header and 2048 samples of two bytes: 4140 bytes. The channel count is at offset
    // 22 of the header and the sample rate at 24.
    ASSERT_EQ(b.size(), 44u + 2048 * 2);
    EXPECT_EQ(fixtures::Le16(b, 22), 2u) << "channels";
    EXPECT_EQ(fixtures::Le32(b, 24), 44100u) << "rate";
    for (int n = 0; n < 2048; ++n)
        ASSERT_EQ(std::int16_t(fixtures::Le16(b, 44 + 2 * std::size_t(n))), fakepa::Ramp(n)) << n;

    // Play gives up the wait and plays the last take as it was recorded.
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* play = LastStream();
    EXPECT_EQ(play->output.channelCount, 2);
    EXPECT_EQ(play->sampleRate, 44100);
    fakepa::Pump(play, 1024);
    const std::vector<std::int16_t>& heard = fakepa::LastOutput(play);
    ASSERT_EQ(heard.size(), 2048u);
    for (int n = 0; n < 2048; ++n)
        ASSERT_EQ(heard[std::size_t(n)], fakepa::Ramp(n)) << n;
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), 1024.0 / 44100);
    ASSERT_TRUE(engine.StopPlayback());
    ExpectLastTakeWhole();
}

// The cases differ from the last take in channels alone, in rate alone, and in both.
INSTANTIATE_TEST_SUITE_P(Formats, WaitingFormatTest,
                         testing::Values(WaitingFormat{"mono", 1, 44100},
                                         WaitingFormat{"stereo_at_22050", 2, 22050},
                                         WaitingFormat{"mono_at_48000", 1, 48000}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WaitingTakeTest, AnEditOfTheLastTakeStaysWithItAndTheNewTakeSavesAsRecorded)
{
    // A cut to frames 100 to 500 at half gain. Applied to the new take by mistake, it would show
    // both in the file's length and as 4000 in place of 8000.
    TakeEdit edit = TakeEdit::Whole(1024);
    edit.first = 100;
    edit.end = 500;
    edit.gain = 0.5;
    engine.SetTakeEdit(edit);
    ASSERT_NO_FATAL_FAILURE(StartWaiting(2));
    fakepa::Stream* stream = LastStream();
    fakepa::Pump(stream, 4096);
    EXPECT_EQ(engine.GetTakeEdit(), edit) << "the last take keeps its edit while the new waits";
    // The second 4096 frames hold the sound at frame 5000. The new take becomes current in
    // FollowTrigger, and the old edit must not pass to it.
    fakepa::Pump(stream, 4096);
    ASSERT_TRUE(engine.FollowTrigger());
    ASSERT_TRUE(engine.StopRecording());

    // 300 frames of pre-roll and the 3192 from the sound on make 3492, well within the one-second
    // limit. In stereo the pre-roll is the first 600 samples, which are silent.
    const std::int64_t frames = 300 + (8192 - kQuietFrames);
    const std::string path = testing::TempDir() + "started_after_edit.wav";
    ASSERT_TRUE(engine.SaveWav(path.c_str())) << engine.GetSaveErrorText();
    const fixtures::Bytes b = fixtures::FileBytes(path);
    std::filesystem::remove(path);
    ASSERT_EQ(b.size(), 44 + std::size_t(frames) * 2 * 2);
    EXPECT_EQ(fixtures::Le16(b, 22), 2u);
    for (std::int64_t n = 0; n < frames * 2; ++n)
        ASSERT_EQ(std::int16_t(fixtures::Le16(b, 44 + 2 * std::size_t(n))), n < 600 ? 0 : kLoud)
            << n;
}

// The callback starts the take during the second pump, but the engine goes on reporting a wait
// until FollowTrigger makes the take current. That call returns true once for a take, so a caller
// must act on it when it comes.
TEST_F(WaitingTakeTest, SoundMakesTheNewTakeCurrentFromThePreRollOn)
{
    ASSERT_NO_FATAL_FAILURE(StartWaiting(2));
    fakepa::Stream* stream = LastStream();
    fakepa::Pump(stream, 4096);
    fakepa::Pump(stream, 4096);
    EXPECT_TRUE(engine.WaitingForSound()) << "until the take is followed";
    EXPECT_TRUE(engine.FollowTrigger());
    EXPECT_FALSE(engine.FollowTrigger()) << "told once";
    EXPECT_FALSE(engine.WaitingForSound());
    EXPECT_TRUE(engine.IsRecording());

    const SampleBuffer& take = engine.Take();
    const std::int64_t frames = 300 + (8192 - kQuietFrames);
    ASSERT_EQ(take.recorded.load(), frames * 2);
    for (std::int64_t n = 0; n < frames * 2; ++n)
        ASSERT_EQ(take.samples[n], n < 600 ? 0 : kLoud) << n;
    ASSERT_TRUE(engine.StopRecording());
    EXPECT_EQ(engine.Take().recorded.load(), frames * 2);
    EXPECT_FALSE(engine.RecordingEndedEarly());
}

TEST_F(WaitingTakeTest, StopAfterSilenceEndsTheTakeAsANormalEndWithTheQuietKept)
{
    // Replaces the fixture's signal before the stream starts, so the take opens on sound.
    fakepa::State().inputSignal = LoudThenQuiet;
    fixtures::SetUpTake(engine, 2, 1);
    CAudioEngine::Trigger trigger;
    trigger.threshold = MagnitudeAt(-45.0);
    // startOnSound is not set here, so there is no wait: the take is current at once and
    // FollowTrigger reports it without any sound having to come.
    trigger.stopAfterQuietFrames = 1000;
    ASSERT_TRUE(engine.PrepareTriggeredRecording(trigger));
    ASSERT_TRUE(engine.StartRecording());
    EXPECT_FALSE(engine.WaitingForSound());
    EXPECT_TRUE(engine.FollowTrigger()) << "the take is current from its start";
    fakepa::PumpUntilFinished(LastStream());

    EXPECT_FALSE(engine.IsRecording());
    EXPECT_FALSE(engine.RecordingEndedEarly());
    // 2000 loud frames and the 1000 quiet ones that ended the take. That is far below the
    // one-second limit, so the silence ended it and not the length.
    EXPECT_EQ(engine.Take().recorded.load(), (2000 + 1000) * 2);
    ASSERT_TRUE(engine.StopRecording());
}

// A wait whose stream ends by itself is a loss, which FollowLostWait reports once. By then the
// stream is closed and the last take is still current.
TEST_F(WaitingTakeTest, AWaitWhoseDeviceEndsDropsTheWaitingTakeAndItsStream)
{
    ASSERT_NO_FATAL_FAILURE(StartWaiting(2));
    fakepa::Stream* stream = LastStream();
    fakepa::Pump(stream, 1024);
    EXPECT_FALSE(engine.FollowLostWait());
    fakepa::EndByItself(stream);
    EXPECT_FALSE(engine.WaitingForSound());
    EXPECT_FALSE(engine.FollowTrigger());
    EXPECT_TRUE(engine.FollowLostWait());
    EXPECT_FALSE(engine.FollowLostWait()) << "told once";
    EXPECT_EQ(fakepa::StateOf(stream), fakepa::StreamState::Closed);
    ExpectLastTakeWhole();

    // Stopped, the wait ended as asked; a Play before the window followed a loss still tells it.
    ASSERT_NO_FATAL_FAILURE(StartWaiting(2));
    ASSERT_TRUE(engine.StopRecording());
    EXPECT_FALSE(engine.FollowLostWait());
    ASSERT_NO_FATAL_FAILURE(StartWaiting(2));
    fakepa::EndByItself(LastStream());
    // PreparePlayback gives up the wait, yet the loss that came before it must still be reported
    // afterwards.
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_TRUE(engine.FollowLostWait());
    ExpectLastTakeWhole();
    ASSERT_TRUE(engine.StartPlayback());
    ASSERT_TRUE(engine.StopPlayback());
}

// The callbacks on the library's thread: the window's thread follows the wait, reading the
// levels, until sound has made the take current, and the take it then holds is whole.
TEST_F(WaitingTakeTest, AWaitFollowedWhileTheCallbacksRunTurnsIntoAWholeTake)
{
    // A second of silence at a call a millisecond: the wait runs long enough to be seen.
    fakepa::State().inputSignal = [](std::int64_t sample)
    {
        return sample < 44100 * 2 ? std::int16_t{0} : kLoud;
    };
    // Set after the fixture has recorded the last take and before the waiting stream starts, so
    // only the streams from here on run on their own thread.
    fakepa::State().threaded = true;
    fakepa::State().callbackInterval = std::chrono::microseconds(1000);
    ASSERT_NO_FATAL_FAILURE(StartWaiting(2));
    int waitingReads = 0;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            // Counts the polls that find the take waiting with at least one meter window done.
            // FollowTrigger comes after it in the same poll, since a true result ends the wait and
            // the polling with it.
            waitingReads += engine.WaitingForSound() && engine.Levels().Windows() > 0 ? 1 : 0;
            return engine.FollowTrigger();
        },
        std::chrono::seconds(20)));
    EXPECT_GT(waitingReads, 0) << "the wait was seen while it ran";
    // Nothing stops the stream here; the take ends by reaching its one-second limit.
    ASSERT_TRUE(WaitUntil([&] { return !engine.IsRecording(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(engine.StopRecording());

    const SampleBuffer& take = engine.Take();
    // The limit includes the pre-roll: 44100 frames, of which the first 300 are silence.
    ASSERT_EQ(take.recorded.load(), 44100 * 2);
    for (std::int64_t n = 0; n < 44100 * 2; ++n)
        ASSERT_EQ(take.samples[n], n < 600 ? 0 : kLoud) << n;
}

// The right channel is negative, so its peak must come from magnitudes, and the clip at INT16_MIN
// has magnitude 32768, which does not fit in 16 bits. The clip comes once, in frame 100, so only
// the first window may show it.
std::int16_t HalfWithClips(std::int64_t sample)
{
    // Left at half scale, right at a quarter, with the right channel's 100th sample at the rail.
    if (sample == 2 * 100 + 1)
        return INT16_MIN;
    return sample % 2 == 0 ? 16384 : -8192;
}

// Opens a session but records nothing first, so a monitor that kept its input would show as a take
// that is no longer empty.
class MonitorTest : public fixtures::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        ASSERT_TRUE(engine.OpenSession());
    }
    CAudioEngine engine;
};

TEST_F(MonitorTest, MeasuresEach50msOfTheInputAndKeepsNothing)
{
    fakepa::State().inputSignal = HalfWithClips;
    ASSERT_TRUE(engine.StartMonitoring(2, 44100));
    fakepa::Stream* stream = LastStream();
    EXPECT_TRUE(stream->hasInput);
    EXPECT_FALSE(stream->hasOutput);
    EXPECT_EQ(stream->input.channelCount, 2);
    // One frame short of a window, so the single frame pumped next must complete it.
    fakepa::Pump(stream, 2204);
    EXPECT_EQ(engine.Levels().Windows(), 0u) << "50 ms are 2205 frames";
    fakepa::Pump(stream, 1);
    ASSERT_EQ(engine.Levels().Windows(), 1u);
    EXPECT_EQ(engine.Levels().Peak(0), 16384);
    EXPECT_EQ(engine.Levels().Peak(1), 32768);
    EXPECT_EQ(engine.Levels().Clipped(), 1);
    fakepa::Pump(stream, 2205);
    ASSERT_EQ(engine.Levels().Windows(), 2u);
    // Back to 8192: a window's peak does not carry over the clip of the one before.
    EXPECT_EQ(engine.Levels().Peak(1), 8192);
    EXPECT_EQ(engine.Take().recorded.load(), 0);

    // A take's stream is never opened beside it.
    fixtures::SetUpTake(engine, 2, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    // Preparing a take ends the monitor by itself. The one stream left open is the take's.
    EXPECT_FALSE(engine.IsMonitoring());
    EXPECT_EQ(fakepa::StateOf(stream), fakepa::StreamState::Closed);
    EXPECT_EQ(fakepa::OpenStreamCount(), 1);
    engine.CloseSession();
}

// Mono, in calls of 13 frames: a window's last samples come in the tail of a call, past its
// whole vectors.
TEST(InputLevelsTest, EachWindowsPeakCountsEverySampleHoweverTheCallsCut)
{
    std::vector<std::int16_t> input(2205 * 3);
    // A background of 0 to 6, so the planted samples alone decide the peaks.
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = std::int16_t(n % 7);
    input[2204] = -3000;        // the first window's last sample
    input[2205 + 1000] = 32767; // clipped, in the second
    input[2 * 2205 + 2204] = 1234;
    InputLevels levels;
    levels.Reset(1, 44100);
    std::vector<int> peaks;
    // 2205 is 169 calls of 13 and 8 samples more, so the call at 2197 ends the first window with
    // its eighth sample and gives the other 5 to the second. The last call has only 11 samples,
    // hence the min.
    for (std::size_t at = 0; at < input.size(); at += 13)
    {
        levels.Fold(input.data() + at, std::int64_t(std::min<std::size_t>(13, input.size() - at)));
        // A call of 13 samples can finish at most one window, so reading the peak after every call
        // misses none.
        if (levels.Windows() > peaks.size())
            peaks.push_back(levels.Peak(0));
    }
    EXPECT_EQ(peaks, (std::vector<int>{3000, 32767, 1234}));
    EXPECT_EQ(levels.Clipped(), 1);
}

// A take that reached its limit leaves its stream finished but still open. StartMonitoring must
// close it before taking the device, without losing the take or marking it as ended early.
TEST_F(MonitorTest, ATakesFinishedStreamGivesTheDeviceUpToItAndTheTakeStays)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 2, 1));
    fakepa::Stream* record = LastStream();
    ASSERT_EQ(fakepa::StateOf(record), fakepa::StreamState::Finished);

    ASSERT_TRUE(engine.StartMonitoring(2, 44100));
    EXPECT_EQ(fakepa::StateOf(record), fakepa::StreamState::Closed);
    EXPECT_EQ(fakepa::OpenStreamCount(), 1);
    EXPECT_EQ(engine.Take().recorded.load(), 44100 * 2);
    EXPECT_FALSE(engine.RecordingEndedEarly());
    engine.StopMonitoring();
}

TEST_F(MonitorTest, ADeviceThatCannotOpenOrEndsIsToldInTheLibrarysWords)
{
    // Fails one open only; the StartMonitoring further down succeeds.
    fakepa::State().failNext["Pa_OpenStream"] = paDeviceUnavailable;
    EXPECT_FALSE(engine.StartMonitoring(1, 44100));
    EXPECT_FALSE(engine.IsMonitoring());
    EXPECT_EQ(engine.GetMonitorErrorText(), CString(Pa_GetErrorText(paDeviceUnavailable)));
    EXPECT_EQ(engine.LastError(), paNoError) << "a take's error stays its own";

    ASSERT_TRUE(engine.StartMonitoring(1, 44100));
    EXPECT_FALSE(engine.MonitoringEndedEarly());
    // The stream ends without being asked to, which MonitoringEndedEarly reports; StopMonitoring
    // is still called to leave the monitoring state.
    fakepa::EndByItself(LastStream());
    EXPECT_TRUE(engine.MonitoringEndedEarly());
    engine.StopMonitoring();
    EXPECT_FALSE(engine.IsMonitoring());
}
} // namespace
