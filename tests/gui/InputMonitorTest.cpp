// Input monitoring and start on sound in the recorder window, over the fake audio library:
// when the monitor stream opens and closes around the window's own streams, what the meter
// says, and that a Stop while a take waits for sound keeps the last take.
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/support/WaitUntil.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
// Runs the recorder window over the fake audio library and follows two things: which streams are
// open, and what the level meter tells through its accessible description. The tests push frames
// into a stream with Pump and mostly poll with WaitUntil, since status and meter text change on
// the window's later refreshes. Closed streams stay in the fake's list, so a test can keep a
// pointer and check that the stream was closed. The tests with start on sound first record a take
// from a signal that turns loud, then begin a second one on silence and check that the first is
// what gets saved.
QString MeterDescription(CRecorderDialog& d)
{
    return QAccessible::queryAccessibleInterface(Control(d, IDC_LEVEL))
        ->text(QAccessible::Description);
}

// The monitor stream: the one open stream, input only.
fakepa::Stream* Monitor()
{
    fakepa::Stream* monitor = nullptr;
    for (fakepa::Stream* stream : fakepa::Streams())
    {
        // The callback and the unspecified buffer size tell the monitor from a take's stream:
        // while Record runs, one stream is open and this function returns null.
        if (fakepa::StateOf(stream) == fakepa::StreamState::Active && stream->hasInput &&
            stream->callback != nullptr && stream->framesPerBuffer == paFramesPerBufferUnspecified)
            monitor = stream;
    }
    return monitor;
}

constexpr std::int64_t kQuietFrames = 5000; // mono
constexpr std::int16_t kLoud = 8000;

std::int16_t QuietThenLoud(std::int64_t sample)
{
    // The signal is a step: sample 4999 is 0 and sample 5000 is 8000. In mono a sample's index is
    // also its frame's, so the step falls on frame 5000.
    return sample < kQuietFrames ? 0 : kLoud;
}

std::int16_t Silence(std::int64_t)
{
    return 0;
}

class InputMonitorTest : public RecorderWindowTest
{
protected:
    void SetUp() override
    {
        RecorderWindowTest::SetUp();
        // Set before a test calls Run, because the monitor is expected to be open as soon as the
        // window's steps begin.
        options.showInputLevel = true;
    }

    // The take the next ones wait after: 5000 quiet frames, all within the pre-roll, then sound,
    // started on sound and stopped after 8192 frames.
    static void RecordFirstTake(CRecorderDialog& d)
    {
        // One second is 44100 frames, so 8192 do not fill the take and it is Stop that ends it.
        TypeSeconds(d, "1");
        Click(d, IDC_RECORD);
        EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Waiting for sound"; }, 2s));
        // Record's stream is the newest in the list. Of the 8192 frames 5000 are quiet and 3192
        // loud, enough to move the status from waiting to recording.
        fakepa::Pump(fakepa::Streams().back(), 8192);
        EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Recording"; }, 2s));
        Click(d, IDC_STOP);
    }
};

TEST_F(InputMonitorTest, OpensAtStartAndAroundRecordAndPlayWithTheChannelsChosenAndClosesAtTheEnd)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            fakepa::Stream* mono = Monitor();
            ASSERT_NE(mono, nullptr);
            EXPECT_FALSE(mono->hasOutput);
            EXPECT_EQ(mono->input.channelCount, 1);
            // The ramp's first 50 ms peak at 2204: -23.4 dBFS.
            fakepa::Pump(mono, 2205);
            EXPECT_TRUE(WaitUntil(
                [&] { return MeterDescription(d) == "Input, -23.4 dBFS, 0 samples clipped"; }, 3s))
                << MeterDescription(d).toStdString();

            Click(d, IDC_STEREO);
            // An open stream keeps its channel count, so stereo needs a new one. Comparing with
            // the old pointer keeps the wait from being satisfied by the mono stream.
            ASSERT_TRUE(WaitUntil([&] { return Monitor() != nullptr && Monitor() != mono; }, 2s));
            EXPECT_EQ(fakepa::StateOf(mono), fakepa::StreamState::Closed);
            EXPECT_EQ(Monitor()->input.channelCount, 2);

            // Record's stream is the only one, and its take begins at its first frame.
            fakepa::Stream* stereo = Monitor();
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            fakepa::Stream* record = fakepa::Streams().back();
            // Checked without waiting: the monitor must already be closed when the click on Record
            // returns, so that the two never hold the input together.
            EXPECT_EQ(fakepa::StateOf(stereo), fakepa::StreamState::Closed);
            EXPECT_EQ(fakepa::OpenStreamCount(), 1);
            EXPECT_EQ(Monitor(), nullptr);
            fakepa::Pump(record, 1024);
            EXPECT_EQ(TakeOf(record).samples[0], fakepa::Ramp(0));
            Click(d, IDC_STOP);
            ASSERT_NE(Monitor(), nullptr) << "open again once the take ends";

            fakepa::Stream* afterTake = Monitor();
            Click(d, IDC_PLAY);
            fakepa::Stream* play = fakepa::Streams().back();
            EXPECT_EQ(fakepa::StateOf(afterTake), fakepa::StreamState::Closed);
            EXPECT_EQ(fakepa::OpenStreamCount(), 1);
            // Playback ends by itself here, with no click to react to, so the monitor's return is
            // waited for; after Stop above it is expected at once.
            fakepa::PumpUntilFinished(play);
            ASSERT_TRUE(WaitUntil([&] { return Monitor() != nullptr; }, 2s))
                << "open again once the play ends";

            // Minimised, it closes; shown again, it opens.
            fakepa::Stream* beforeMinimise = Monitor();
            d.GetWidget()->showMinimized();
            ASSERT_TRUE(WaitUntil([&] { return Monitor() == nullptr; }, 2s));
            EXPECT_EQ(fakepa::StateOf(beforeMinimise), fakepa::StreamState::Closed);
            d.GetWidget()->showNormal();
            ASSERT_TRUE(WaitUntil([&] { return Monitor() != nullptr; }, 2s));
            Click(d, IDCANCEL);
        });
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(InputMonitorTest, AnInputThatCannotOpenOrGoesIsToldInTheMeterAndRecordStillWorks)
{
    // Makes one Pa_OpenStream call fail, the monitor's at the start; the stream that Record opens
    // later succeeds.
    fakepa::State().failNext["Pa_OpenStream"] = paDeviceUnavailable;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(Monitor(), nullptr);
            EXPECT_TRUE(WaitUntil(
                [&]
                { return MeterDescription(d) == "No input: " + LibraryText(paDeviceUnavailable); },
                3s))
                << MeterDescription(d).toStdString();

            // Record opens its own stream and takes the monitor's place after it.
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            fakepa::Pump(fakepa::Streams().back(), 1024);
            Click(d, IDC_STOP);
            ASSERT_NE(Monitor(), nullptr);

            // The stream ends without the window asking for it. The meter must then give the
            // reason, and the dead stream must be closed and not just forgotten.
            fakepa::EndByItself(Monitor());
            EXPECT_TRUE(WaitUntil(
                [&] { return MeterDescription(d) == "No input: the input device stopped"; }, 3s))
                << MeterDescription(d).toStdString();
            EXPECT_EQ(fakepa::OpenStreamCount(), 0);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(InputMonitorTest, OffItOpensNothingAndTheMetersTimerStaysStopped)
{
    options.showInputLevel = false;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // Several refreshes give the window the chance to open a monitor it should not open.
            for (int tick = 0; tick < 3; ++tick)
                d.RefreshStatus();
            EXPECT_TRUE(fakepa::Streams().empty());
            for (const QTimer* timer : Control(d, IDC_LEVEL)->findChildren<QTimer*>())
                EXPECT_FALSE(timer->isActive());
            EXPECT_FALSE(MeterDescription(d).startsWith("Input"));
            Click(d, IDCANCEL);
        });

    // Switched off while the meter tells an input that cannot be opened: the reason goes.
    options.showInputLevel = true;
    fakepa::State().failNext["Pa_OpenStream"] = paDeviceUnavailable;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            ASSERT_TRUE(
                WaitUntil([&] { return MeterDescription(d).startsWith("No input: "); }, 3s));
            WithOptions(d,
                        [&]
                        {
                            // The option is on when the dialog opens, so one click switches it
                            // off; OK then applies it to the window.
                            Field<QCheckBox>(IDC_SHOW_INPUT_LEVEL)->click();
                            Field<QPushButton>(IDOK)->click();
                        });
            EXPECT_FALSE(d.GetOptions().showInputLevel);
            EXPECT_TRUE(WaitUntil([&] { return MeterDescription(d) == "silent"; }, 3s))
                << MeterDescription(d).toStdString();
            EXPECT_TRUE(fakepa::Streams().empty());
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// The frames of the WAV file at `path`, mono.
std::vector<short> MonoSamples(const fs::path& path)
{
    // libsndfile needs the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    // The frame count is per channel, so it is multiplied by the channels. An unreadable file
    // gives an empty vector, which fails the caller's check of the size.
    std::vector<short> samples(std::size_t(info.frames * info.channels));
    sf_read_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return samples;
}

// The file at `output` is that first take, sample for sample.
void ExpectTheFirstTake(const fs::path& output)
{
    const std::vector<short> samples = MonoSamples(output);
    ASSERT_EQ(samples.size(), 8192u);
    // The quiet start has to be there in full: sample 0 is 0, and the first 8000 is at 5000. A
    // take that began only at the sound would be shorter and loud from its first sample.
    for (std::size_t n = 0; n < samples.size(); ++n)
        ASSERT_EQ(samples[n], n < std::size_t(kQuietFrames) ? 0 : kLoud) << n;
}

TEST_F(InputMonitorTest, StopWhileWaitingForSoundKeepsTheLastTakeAndItsJournal)
{
    options.startOnSound = true;
    fakepa::State().inputSignal = QuietThenLoud;
    const fs::path output = Work("take.wav");
    Run(Quoted(output).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordFirstTake(d);
            const fs::path journal =
                JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");
            // The header takes 44 bytes and 8192 mono samples of 2 bytes take 16384, so the first
            // take is fully journaled at 16428 bytes. Waiting for that gives the later comparison
            // a settled size.
            ASSERT_TRUE(WaitUntil(
                [&] { return fs::exists(journal) && fs::file_size(journal) == 44 + 8192 * 2; },
                2s));

            // The second waits and is stopped before any sound.
            fakepa::State().inputSignal = Silence;
            Click(d, IDC_RECORD);
            fakepa::Pump(fakepa::Streams().back(), 40000);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Waiting for sound"; }, 2s));
            // The meter runs on the waiting take's input; it tells at most once a second.
            EXPECT_TRUE(WaitUntil([&] { return MeterDescription(d).startsWith("Input, "); }, 3s))
                << MeterDescription(d).toStdString();
            Click(d, IDC_STOP);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }, 2s));
            // Still 16428 bytes: a take that is only waiting must not restart the journal, since
            // the last take would then have no copy on disk.
            EXPECT_EQ(fs::file_size(journal), 44u + 8192 * 2);
            Click(d, IDOK);
        });
    // Checked after Run, once OK has ended the window and written the file.
    ExpectTheFirstTake(output);
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(InputMonitorTest, AnInputLostWhileWaitingForSoundIsToldOnceAndTheLastTakeStays)
{
    options.startOnSound = true;
    fakepa::State().inputSignal = QuietThenLoud;
    const fs::path output = Work("take.wav");
    Run(Quoted(output).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordFirstTake(d);

            fakepa::State().inputSignal = Silence;
            Click(d, IDC_RECORD);
            fakepa::Stream* waiting = fakepa::Streams().back();
            fakepa::Pump(waiting, 4096);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Waiting for sound"; }, 2s));
            fakepa::EndByItself(waiting);
            ASSERT_TRUE(answerer.WaitForMessages(1, 2s));
            EXPECT_EQ(answerer.Messages()[0].text,
                      "The input device stopped while waiting for sound; no take was recorded.");
            EXPECT_EQ(Status(d), "Stopped");
            // When all is well this waits the full 1.2 s, time in which later refreshes could tell
            // the same loss again.
            EXPECT_FALSE(WaitUntil([&] { return answerer.Messages().size() > 1; }, 1200ms))
                << "told once";
            Click(d, IDOK);
        });
    ExpectTheFirstTake(output);
    EXPECT_EQ(answerer.Messages().size(), 1u);
}
} // namespace
