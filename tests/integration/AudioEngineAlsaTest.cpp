// The engine over the real PortAudio V19 and ALSA's virtual devices: what is recorded and
// played is compared sample for sample with known signals.
#include "engine/audio/AudioEngine.h"
#include "engine/audio/StreamCallbacks.h"
#include "tests/support/AlsaVirtualDevices.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StreamCounter.h"
#include "tests/support/TakeSettings.h"
#include "tests/support/TestSignal.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace
{
using fixtures::SetUpTake;
using fixtures::WaitUntil;
using testsignal::kSampleRate;

// Tests that record twice from one stream need the spare seconds, since the device runs on between
// the takes. TakeMatches fails a take that would reach past the end of this signal.
constexpr std::int64_t kSourceSeconds = 8; // longer than any take recorded from it
// A bound for takes and playbacks that should end by themselves within a few seconds. Reaching it
// fails the test, so the slack over the longest take, three seconds, only matters on a slow
// machine.
constexpr std::chrono::seconds kEndTimeout{20};

// Each test adds its capture devices, installs them and only then opens the engine's session,
// because PortAudio lists the devices when it is initialised. The engine is a local of the test
// body, while the devices belong to the fixture and so outlive it.
class AudioEngineAlsaTest : public testing::Test
{
protected:
    // The test body has returned by now and its engine is destroyed, so a stream still counted
    // here outlived the engine that opened it.
    void TearDown() override
    {
        EXPECT_EQ(fixtures::OpenRealStreamCount(), m_openBefore) << "a stream was left open";
    }

    // Records a whole take of `seconds` and waits for it to end by itself.
    static void RecordWholeTake(CAudioEngine& engine, int channels, int seconds)
    {
        // The channel count and length have to be set before PrepareRecording, which opens the
        // stream for them. The assertions here return from this helper alone, not from the test
        // that called it.
        SetUpTake(engine, channels, seconds);
        ASSERT_TRUE(engine.PrepareRecording(RecordCallback)) << engine.GetErrorText();
        ASSERT_TRUE(engine.StartRecording()) << engine.GetErrorText();
        // Nobody stops the recording: the wait ends when the engine itself reports that it no
        // longer records.
        ASSERT_TRUE(WaitUntil([&] { return !engine.IsRecording(); }, kEndTimeout));
        // The recorded count is in samples over both channels, not in frames: a stereo take of 3
        // seconds must hold 2 * 3 * kSampleRate.
        ASSERT_EQ(engine.Take().recorded.load(), channels * seconds * kSampleRate);
    }

    // The take's samples are `expected` from `offset` on.
    static testing::AssertionResult TakeMatches(const SampleBuffer& take,
                                                const std::vector<std::int16_t>& expected,
                                                std::int64_t offset = 0)
    {
        const std::int64_t count = take.recorded.load();
        // Checked before any pointer into the signal is formed, since FirstDifference gets a bare
        // pointer and a count. With a signal of 1000 samples, a take of 100 at offset 950 stops
        // here instead of reading 50 past the end.
        if (offset + count > std::int64_t(expected.size()))
            return testing::AssertionFailure()
                   << "take of " << count << " samples at " << offset << " runs past the signal";
        // The answer is an index into the take, or a negative number when all `count` samples
        // agree. The signal's matching sample is therefore at offset + at, as the failure text
        // uses it.
        const std::int64_t at =
            testsignal::FirstDifference(take.samples, expected.data() + offset, count);
        if (at < 0)
            return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure()
                       << "sample " << at << " of " << count << " is " << take.samples[at]
                       << ", expected " << expected[std::size_t(offset + at)];
        // Say where the take really starts if the device shifted it.
        const auto found = std::search(expected.begin(), expected.end(), take.samples,
                                       take.samples + std::min<std::int64_t>(count, 64));
        // The search used just the take's first 64 samples, or fewer for a shorter take. Finding
        // them only adds to the message; the result stays a failure, because the caller named the
        // offset it expected.
        if (found != expected.end())
            failure << "; the take starts at sample " << (found - expected.begin())
                    << " of the signal";
        return failure;
    }

    // Streams an earlier test left open fail that test, not this one.
    const int m_openBefore = fixtures::OpenRealStreamCount();
    AlsaVirtualDevices m_devices;
};

// One signal to record or play. The name becomes the last part of the test's name, so it must be
// unique in its suite and hold just letters, digits and underscores.
struct SignalCase
{
    const char* name;
    int channels;
    bool sines; // a sine per channel, else a ramp
};

// The length is given in frames, so a stereo signal holds twice as many samples as a mono one.
// Both the virtual device and the expected values come from this one vector.
std::vector<std::int16_t> SignalFor(const SignalCase& c, std::int64_t frames)
{
    return c.sines ? testsignal::Sines(frames, c.channels, 441)
                   : testsignal::Ramp(frames, c.channels);
}

class RecordSignalTest : public AudioEngineAlsaTest, public testing::WithParamInterface<SignalCase>
{
};

// Compares from offset 0, so that a sample lost or added at the start of the stream fails as
// surely as one in the middle.
TEST_P(RecordSignalTest, ATakeOfThreeSecondsIsTheSourceSampleForSample)
{
    const SignalCase& c = GetParam();
    const auto source = SignalFor(c, kSourceSeconds * kSampleRate);
    m_devices.AddCapture("source", source);
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession()) << engine.GetErrorText();

    RecordWholeTake(engine, c.channels, 3);

    // The position counts frames where the recorded count is in samples: after the stereo take it
    // is 3 * kSampleRate, half of what RecordWholeTake checked.
    EXPECT_EQ(engine.Take().position, 3 * kSampleRate);
    EXPECT_TRUE(TakeMatches(engine.Take(), source));
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordSignalTest,
                         testing::Values(SignalCase{"stereo_ramp", 2, false},
                                         SignalCase{"mono_ramp", 1, false},
                                         SignalCase{"stereo_sines", 2, true},
                                         SignalCase{"mono_sine", 1, true}),
                         [](const auto& info) { return info.param.name; });

// Two takes follow each other on one session without closing it. The second proves both that a
// finished stream can be started again and that the take's buffer is used again.
TEST_F(AudioEngineAlsaTest, AFullTakeEndsByItselfAndTheSameStreamRecordsAgain)
{
    const auto source = testsignal::Ramp(kSourceSeconds * kSampleRate, 2);
    m_devices.AddCapture("source", source);
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());

    RecordWholeTake(engine, 2, 1);
    EXPECT_EQ(engine.Take().position, engine.Take().frameLimit);
    EXPECT_TRUE(TakeMatches(engine.Take(), source));
    // Kept to see that a second take of the same size lands in the same buffer. The search below
    // reads the second take through this pointer.
    const std::int16_t* storage = engine.Take().samples;

    // The finished stream is started again: the library refuses that until it is stopped.
    RecordWholeTake(engine, 2, 1);
    EXPECT_EQ(engine.Take().samples, storage);
    // It goes on where the device stood: a frame-aligned run of the source further on.
    const auto found = std::search(source.begin(), source.end(), storage, storage + 64);
    ASSERT_NE(found, source.end());
    // Samples of the two channels alternate, so an even index is the first channel of a frame. An
    // odd one would mean that the second take has its channels swapped.
    EXPECT_EQ((found - source.begin()) % 2, 0);
    // The offset just found covers only 64 samples; this compares the whole second take from
    // there, so a gap later in it still fails.
    EXPECT_TRUE(TakeMatches(engine.Take(), source, found - source.begin()));
}

class PlaySignalTest : public AudioEngineAlsaTest, public testing::WithParamInterface<SignalCase>
{
};

// Records a take, plays it and reads back what the playback device was given: silence, the take,
// then at most a short run of silence.
TEST_P(PlaySignalTest, ThePlaybackDeviceReceivesTheTakeThenSilence)
{
    const SignalCase& c = GetParam();
    m_devices.AddCapture("source", SignalFor(c, kSourceSeconds * kSampleRate));
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    RecordWholeTake(engine, c.channels, 2);
    // A copy, so that the comparison after CloseSession does not depend on what the engine does
    // with its own buffer while playing and closing.
    const std::vector<std::int16_t> take(engine.Take().samples,
                                         engine.Take().samples + engine.Take().recorded.load());

    ASSERT_TRUE(engine.PreparePlayback(PlayCallback)) << engine.GetErrorText();
    ASSERT_TRUE(engine.StartPlayback()) << engine.GetErrorText();
    ASSERT_TRUE(WaitUntil([&] { return !engine.IsPlaying(); }, kEndTimeout));
    engine.CloseSession(); // closes the stream, so the device has written everything

    const auto played = m_devices.Played();
    // The library's priming silence comes first; the take starts with sound.
    ASSERT_NE(take.front(), 0);
    // The first sample that is not zero marks the start of the take. This works only because the
    // take's own first sample is not zero; otherwise the start would be found too late.
    const std::int64_t start = testsignal::FirstSound(played);
    EXPECT_EQ(start % c.channels, 0) << "the take starts inside a frame";
    // Guards the comparison below, which reads take.size() samples from `start` on. Playback that
    // was cut short fails here instead of being read past its end.
    ASSERT_GE(std::int64_t(played.size()), start + std::int64_t(take.size()));
    const std::int64_t at =
        testsignal::FirstDifference(played.data() + start, take.data(), std::int64_t(take.size()));
    EXPECT_EQ(at, -1) << "played sample " << at << " after " << start << " of priming";
    const auto rest = played.begin() + start + std::int64_t(take.size());
    // Every sample after the take has to be zero: the number of zeros must equal the number of
    // samples left.
    EXPECT_EQ(std::count(rest, played.end(), 0), played.end() - rest) << "sound after the take";
    // The trailing silence must stay under 1024 frames, which is 2048 samples in stereo and 1024
    // in mono.
    EXPECT_LT(played.end() - rest, 1024 * c.channels) << "more than the last buffer's padding";
}

INSTANTIATE_TEST_SUITE_P(Signals, PlaySignalTest,
                         testing::Values(SignalCase{"stereo_ramp", 2, false},
                                         SignalCase{"mono_sine", 1, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AudioEngineAlsaTest, PlayingAgainAfterTheEndStartsTheSameStreamFromFrameZero)
{
    m_devices.AddCapture("source", testsignal::Ramp(kSourceSeconds * kSampleRate, 2));
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    RecordWholeTake(engine, 2, 1);
    const std::vector<std::int16_t> take(engine.Take().samples,
                                         engine.Take().samples + engine.Take().recorded.load());

    // The second pass prepares and starts playback on the session as the first pass left it, with
    // nothing closed in between. Starting where the first play stopped, at the end of the take,
    // would give no sound.
    for (int play = 0; play < 2; ++play)
    {
        ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
        ASSERT_TRUE(engine.StartPlayback()) << engine.GetErrorText();
        ASSERT_TRUE(WaitUntil([&] { return !engine.IsPlaying(); }, kEndTimeout));
    }
    engine.CloseSession();

    // Silence, the take, silence, the whole take again, silence.
    const auto played = m_devices.Played();
    auto at = played.begin();
    for (int play = 0; play < 2; ++play)
    {
        // Skips the silence before each play. It relies on the take starting with a sample that is
        // not zero, as the ramp does here if the comparison below is to match.
        at = std::find_if(at, played.end(), [](std::int16_t sample) { return sample != 0; });
        // std::equal takes no end for its second range, so there must be a whole take's worth of
        // samples left before it is called.
        ASSERT_GE(played.end() - at, std::ptrdiff_t(take.size())) << "play " << play;
        EXPECT_TRUE(std::equal(take.begin(), take.end(), at)) << "play " << play;
        // Moves past the take just matched, so that the next search cannot find the same play
        // again.
        at += std::ptrdiff_t(take.size());
    }
    EXPECT_EQ(std::count(at, played.end(), 0), played.end() - at) << "sound after the takes";
}

// Nothing was recorded, so there is neither a take nor an open stream. The error left behind is
// the one for a missing stream, unlike the failed recording below, where the reason the open gave
// must survive the start.
TEST_F(AudioEngineAlsaTest, PlayBeforeAnyRecordFailsWithTheLibrarysBadStreamPointerText)
{
    m_devices.AddCapture("source", testsignal::Ramp(kSampleRate, 2));
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    engine.SetChannels(2); // as the window sets at start-up; format and rate are still 0

    EXPECT_FALSE(engine.PreparePlayback(PlayCallback));
    EXPECT_FALSE(engine.StartPlayback());
    EXPECT_EQ(engine.LastError(), paBadStreamPtr);
    EXPECT_EQ(engine.GetErrorText(), "Invalid stream pointer");
    EXPECT_FALSE(engine.IsPlaying());
}

// A device can be in the list and still offer no input. The failed start after the failed open
// must not replace the error, so that the user reads why the device could not be opened.
TEST_F(AudioEngineAlsaTest, WithNoCaptureDeviceRecordGivesTheOpensReason)
{
    m_devices.AddCaptureWithoutInput("source");
    m_devices.ListNoInput();
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    // Checks the test's premise: with a default input present, the recording could succeed and the
    // assertions below would mean nothing.
    ASSERT_EQ(Pa_GetDefaultInputDevice(), paNoDevice);
    EXPECT_TRUE(engine.FindInputDevice("source")); // listed, but with no input

    SetUpTake(engine, 1, 1);
    EXPECT_FALSE(engine.PrepareRecording(RecordCallback));
    EXPECT_FALSE(engine.StartRecording());
    EXPECT_EQ(engine.LastError(), paInvalidDevice);
    EXPECT_EQ(engine.GetErrorText(), "Invalid device");
    EXPECT_FALSE(engine.IsRecording());
}

// Being found and being recorded from are separate outcomes: a device without input is found by
// its name, yet the take comes from the default device.
struct DeviceChoiceCase
{
    const char* name;
    const char* stored; // the name the window resolves
    bool found;
    bool fromNamedDevice; // else from the default device
};

class DeviceChoiceTest : public AudioEngineAlsaTest,
                         public testing::WithParamInterface<DeviceChoiceCase>
{
};

TEST_P(DeviceChoiceTest, RecordsFromTheResolvedDeviceOrTheDefault)
{
    const DeviceChoiceCase& c = GetParam();
    const auto defaultSignal = testsignal::Ramp(kSourceSeconds * kSampleRate, 1);
    // A sine against the default device's ramp, so that a matching take tells which of the two
    // devices it came from.
    const auto namedSignal = testsignal::Sines(kSourceSeconds * kSampleRate, 1, 1000);
    m_devices.AddCapture("source", defaultSignal);
    m_devices.AddCapture("Mikro \xe4", namedSignal);
    m_devices.AddCaptureWithoutInput("Stumm");
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());

    // Beyond its result, the call decides the device of the recording that follows; nothing else
    // in the test names one.
    EXPECT_EQ(engine.FindInputDevice(c.stored), c.found);
    RecordWholeTake(engine, 1, 1);

    EXPECT_TRUE(TakeMatches(engine.Take(), c.fromNamedDevice ? namedSignal : defaultSignal));
}

// "Mikro" is the start of a listed name and must not match it, so names are compared whole. The
// byte \xe4 checks that a name outside ASCII reaches the device list unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, DeviceChoiceTest,
    testing::Values(DeviceChoiceCase{"named_device", "Mikro \xe4", true, true},
                    DeviceChoiceCase{"name_of_no_device", "Mikro", false, false},
                    DeviceChoiceCase{"never_chosen", "NONE", false, false},
                    DeviceChoiceCase{"device_without_input", "Stumm", true, false}),
    [](const auto& info) { return info.param.name; });

// A default device that the machine's own ALSA configuration sets, in a file alsa.conf reads
// after those of ALSA_CONFIG_PATH, as PipeWire's ALSA plugin does in /etc/alsa/conf.d. A
// user's asoundrc is read at the same step, and a test can write one.
struct MachineDefaultCase
{
    const char* name;
    const char* variable; // the folder the file is found by
    const char* file;     // in that folder
};

class MachineDefaultTest : public AudioEngineAlsaTest,
                           public testing::WithParamInterface<MachineDefaultCase>
{
};

TEST_P(MachineDefaultTest, TheVirtualDefaultStillRecordsAndPlays)
{
    const MachineDefaultCase& c = GetParam();
    const fixtures::ScratchFolder folder("pelto-alsa-home");
    const auto file = folder.Path() / c.file;
    // Needed for "alsa/asoundrc", whose folder does not exist yet; for ".asoundrc" the parent is
    // the scratch folder itself.
    std::filesystem::create_directories(file.parent_path());
    // The "!" makes ALSA replace an earlier definition instead of merging with it. A null device
    // records silence and discards what it is played, so if this default won, both the take and
    // the playback would differ.
    std::ofstream(file) << "pcm.!default { type null }\n";
    // Set once the file is written and before the devices are installed and the session opened, so
    // that the configuration is in place when ALSA looks for it.
    const fixtures::ScopedVariable variable(c.variable, folder.Path().c_str());
    const auto source = testsignal::Ramp(kSourceSeconds * kSampleRate, 2);
    m_devices.AddCapture("source", source);
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession()) << engine.GetErrorText();

    RecordWholeTake(engine, 2, 1);
    EXPECT_TRUE(TakeMatches(engine.Take(), source));
    const std::vector<std::int16_t> take(engine.Take().samples,
                                         engine.Take().samples + engine.Take().recorded.load());
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback)) << engine.GetErrorText();
    ASSERT_TRUE(engine.StartPlayback()) << engine.GetErrorText();
    ASSERT_TRUE(WaitUntil([&] { return !engine.IsPlaying(); }, kEndTimeout));
    engine.CloseSession();
    const auto played = m_devices.Played();
    // Looks for the whole take anywhere in the output, because only the device that received it
    // matters here; PlaySignalTest covers the silence around it.
    EXPECT_NE(std::search(played.begin(), played.end(), take.begin(), take.end()), played.end())
        << "the sink did not get the take (" << played.size() << " samples)";
}

INSTANTIATE_TEST_SUITE_P(Files, MachineDefaultTest,
                         testing::Values(MachineDefaultCase{"home_asoundrc", "HOME", ".asoundrc"},
                                         MachineDefaultCase{"config_home_asoundrc",
                                                            "XDG_CONFIG_HOME", "alsa/asoundrc"}),
                         [](const auto& info) { return info.param.name; });

// The second take is compared from offset 0: a new session opens the device anew, so the source
// starts over, whereas a second take on the same stream goes on further along.
TEST_F(AudioEngineAlsaTest, EndingTheSessionClosesTheOpenStreamSoANewSessionRecordsAfresh)
{
    const auto source = testsignal::Ramp(kSourceSeconds * kSampleRate, 2);
    m_devices.AddCapture("source", source);
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    RecordWholeTake(engine, 2, 1); // the finished stream stays open

    // The library frees its open streams when its session ends; a handle kept past that
    // would point at freed memory once a new session begins.
    engine.CloseSession();
    ASSERT_TRUE(engine.OpenSession());
    EXPECT_FALSE(engine.IsRecording());
    RecordWholeTake(engine, 2, 1);
    EXPECT_TRUE(TakeMatches(engine.Take(), source));
}

TEST_F(AudioEngineAlsaTest, TheVirtualDevicesListByTheirNamesWithTheirInputs)
{
    m_devices.AddCapture("source", testsignal::Ramp(kSampleRate, 2));
    m_devices.AddCapture("Mikro \xe4", testsignal::Ramp(kSampleRate, 1));
    m_devices.AddCaptureWithoutInput("Stumm");
    m_devices.Install();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());

    std::map<std::string, int> inputs;
    for (int index = 0; index < engine.GetDeviceCount(); ++index)
        inputs[static_cast<const char*>(engine.GetDeviceName(index))] =
            Pa_GetDeviceInfo(index)->maxInputChannels;

    // Asserted before the lookups below, because operator[] on a map adds a missing name with the
    // value 0. Without this, an absent "Stumm" would pass as a device with no inputs.
    for (const char* name : {"default", "sink", "source", "Mikro \xe4", "Stumm"})
        ASSERT_TRUE(inputs.count(name)) << name;
    // The device was given a signal of one channel and must still list at least two inputs, so it
    // can be opened in stereo too.
    EXPECT_GE(inputs["Mikro \xe4"], 2);
    EXPECT_GE(inputs["source"], 2);
    EXPECT_EQ(inputs["Stumm"], 0);
    EXPECT_EQ(engine.GetDeviceName(engine.GetDeviceCount() - 1), "default");
}
} // namespace
