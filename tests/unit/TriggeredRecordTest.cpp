// The record callback that starts on sound and stops after silence, against a plain model: the
// whole stream laid end to end, the take cut from it at the pre-roll before its first sample
// at the threshold and after the quiet run that ends it.
#include "engine/audio/InputLevels.h"
#include "engine/audio/StreamCallbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr std::int16_t kSentinel = 0x7A7A;
constexpr std::size_t kGuard = 64;
constexpr int kThreshold = 184; // -45 dBFS

constexpr std::int64_t kAtOnce = -1;
constexpr std::int64_t kLoudToTheEnd = INT64_MAX;

struct Row
{
    std::string name;
    int channels;
    unsigned long framesPerCall;
    // The pre-roll of start on sound, or kAtOnce: the take starts with the stream.
    std::int64_t preRollFrames;
    std::int32_t frameLimit;
    // The first sample at or above the threshold: its frame of the stream, channel, level.
    std::int64_t soundFrame;
    int soundChannel;
    std::int16_t soundLevel;
    // The frame at which the stream is quiet again, and the quiet run that ends the take
    // (0: none does).
    std::int64_t quietFrom;
    std::int64_t stopAfterQuietFrames;
    // How many calls the stream makes.
    int calls;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Quiet noise below the threshold before the sound and after it, a loud ramp between, so
// that a frame taken from the wrong place shows.
std::vector<std::int16_t> Stream(const Row& row)
{
    const std::int64_t frames = std::int64_t(row.framesPerCall) * row.calls;
    std::vector<std::int16_t> stream(std::size_t(frames * row.channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < row.channels; ++c)
        {
            const std::int64_t i = f * row.channels + c;
            const bool loud = f >= row.soundFrame && f < row.quietFrom;
            stream[std::size_t(i)] =
                loud ? std::int16_t(1000 + (i * 13) % 20000) : std::int16_t(i * 37 % 367 - 183);
        }
    if (row.soundFrame < frames)
        stream[std::size_t(row.soundFrame * row.channels + row.soundChannel)] = row.soundLevel;
    return stream;
}

bool FrameIsLoud(const std::vector<std::int16_t>& stream, int channels, std::int64_t frame)
{
    for (int c = 0; c < channels; ++c)
        if (std::abs(int(stream[std::size_t(frame * channels + c)])) >= kThreshold)
            return true;
    return false;
}

// The take the stream gives, as frames [first, end) of it, and whether the take ended by
// itself there rather than with the stream.
struct Expected
{
    std::int64_t loud;
    std::int64_t first;
    std::int64_t end;
    bool complete;
};

Expected Model(const Row& row, const std::vector<std::int16_t>& stream)
{
    const std::int64_t frames = std::int64_t(stream.size()) / row.channels;
    Expected expected{0, 0, 0, false};
    if (row.preRollFrames != kAtOnce)
    {
        while (expected.loud < frames && !FrameIsLoud(stream, row.channels, expected.loud))
            ++expected.loud;
        expected.first = std::max<std::int64_t>(0, expected.loud - row.preRollFrames);
    }
    expected.end = std::min<std::int64_t>(frames, expected.first + row.frameLimit);
    expected.complete = expected.first + row.frameLimit <= frames;
    std::int64_t run = 0;
    for (std::int64_t f = expected.loud; row.stopAfterQuietFrames > 0 && f < expected.end; ++f)
    {
        run = FrameIsLoud(stream, row.channels, f) ? 0 : run + 1;
        if (run == row.stopAfterQuietFrames)
        {
            expected.end = f + 1;
            expected.complete = true;
        }
    }
    return expected;
}

// A take of `frameLimit` frames over storage with a guard zone behind it, so that a write past
// it shows, and what the callback is given for it: a pre-roll of `preRollFrames` frames, or
// none (kAtOnce).
struct Triggered
{
    // With `metered`, the meter's levels are folded from the waiting input, as the engine asks.
    Triggered(int channels, std::int32_t frameLimit, std::int64_t preRollFrames, int threshold,
              std::int64_t stopAfterQuietFrames = 0, bool metered = false)
        : storage(std::size_t(frameLimit) * channels + kGuard, kSentinel)
    {
        if (metered)
        {
            levels.Reset(channels, 44100);
            triggered.levels = &levels;
        }
        take.channels = channels;
        take.frameLimit = frameLimit;
        take.capacity = frameLimit * channels;
        take.samples = storage.data();
        triggered.take = &take;
        triggered.threshold = threshold;
        triggered.stopAfterQuietFrames = stopAfterQuietFrames;
        if (preRollFrames == kAtOnce)
        {
            triggered.started = true;
        }
        else
        {
            allocated = preRoll.Allocate(preRollFrames, channels);
            triggered.preRoll = &preRoll;
        }
    }
    Triggered(const Triggered&) = delete;
    Triggered& operator=(const Triggered&) = delete;

    int Call(const std::int16_t* input, unsigned long frames, PaStreamCallbackFlags flags = 0)
    {
        return TriggeredRecordCallback(input, nullptr, frames, nullptr, flags, &triggered);
    }
    bool GuardIntact() const
    {
        for (std::size_t i = storage.size() - kGuard; i < storage.size(); ++i)
            if (storage[i] != kSentinel)
                return false;
        return true;
    }

    std::vector<std::int16_t> storage;
    SampleBuffer take;
    PreRoll preRoll;
    InputLevels levels;
    TriggeredTake triggered;
    bool allocated = true;
};

class TriggeredRecordTable : public testing::TestWithParam<Row>
{
protected:
    // Runs the row's stream through the callback, the meter folding the waiting input or not,
    // and checks the take against the model.
    static void RunRow(const Row& row, bool metered);
};

TEST_P(TriggeredRecordTable, TakeIsTheStreamBetweenItsTriggers)
{
    RunRow(GetParam(), false);
}

TEST_P(TriggeredRecordTable, TakeIsTheStreamBetweenItsTriggersWhileTheMeterReadsTheWait)
{
    RunRow(GetParam(), true);
}

void TriggeredRecordTable::RunRow(const Row& row, bool metered)
{
    const std::vector<std::int16_t> stream = Stream(row);
    const Expected expected = Model(row, stream);

    Triggered t(row.channels, row.frameLimit, row.preRollFrames, kThreshold,
                row.stopAfterQuietFrames, metered);
    ASSERT_TRUE(t.allocated);

    std::int64_t waited = 0; // frames of the calls that found the take waiting
    for (int call = 0; call < row.calls; ++call)
    {
        waited += t.triggered.started.load() ? 0 : std::int64_t(row.framesPerCall);
        const std::int16_t* input =
            stream.data() + std::size_t(call) * row.framesPerCall * std::size_t(row.channels);
        const int result = t.Call(input, row.framesPerCall);
        const std::int64_t seen = std::int64_t(row.framesPerCall) * (call + 1);
        // The call that holds the take's last frame is the one that ends it.
        const bool ends = expected.complete && seen >= expected.end && seen > expected.loud;
        EXPECT_EQ(result, ends ? paComplete : paContinue) << "call " << call;
        EXPECT_EQ(t.triggered.started.load(), seen > expected.loud) << "call " << call;
        if (result == paComplete)
            break;
    }

    const std::int64_t frames = expected.end - expected.first;
    ASSERT_EQ(t.take.recorded.load(), frames * row.channels);
    EXPECT_EQ(t.take.position, frames);
    for (std::int64_t i = 0; i < frames * row.channels; ++i)
        ASSERT_EQ(t.storage[std::size_t(i)], stream[std::size_t(expected.first * row.channels + i)])
            << "sample " << i;
    EXPECT_TRUE(t.GuardIntact()) << "written past the take";
    // The meter has the whole wait, the call that ended it included, 50 ms a window.
    if (metered)
    {
        EXPECT_EQ(t.levels.Windows(), std::uint32_t(waited / 2205));
    }
}

// 13,230 frames are 300 ms; 44,100 are 1000 ms; 88,200 are 2 s of silence.
const std::vector<Row> kRows = {
    {"sound_in_the_first_buffer", 2, 1024, 13230, 44100, 100, 0, 5000, kLoudToTheEnd, 0, 60},
    {"sound_at_a_buffers_last_sample", 2, 1024, 13230, 44100, 20479, 1, -5000, kLoudToTheEnd, 0,
     80},
    {"after_the_ring_wrapped_many_times", 1, 1024, 13230, 44100, 307217, 0, 9000, kLoudToTheEnd, 0,
     360},
    {"second_channel_only", 2, 512, 13230, 20000, 40000, 1, 8000, kLoudToTheEnd, 0, 160},
    {"exactly_at_the_threshold", 2, 1024, 13230, 20000, 50000, 0, 184, kLoudToTheEnd, 0, 80},
    {"one_below_the_threshold", 2, 1024, 13230, 20000, 50000, 0, 183, kLoudToTheEnd, 0, 80},
    // One sample alone in quiet noise: the loudest of its call is the threshold itself.
    {"lone_sample_at_the_threshold", 1, 1024, 13230, 20000, 50000, 0, 184, 50001, 0, 80},
    {"lone_negative_sample_at_the_threshold", 1, 1024, 13230, 20000, 50000, 0, -184, 50001, 0, 80},
    {"no_pre_roll", 2, 1024, 0, 20000, 30000, 1, -184, kLoudToTheEnd, 0, 60},
    {"pre_roll_of_1000_ms", 2, 1024, 44100, 88200, 100000, 0, 20000, kLoudToTheEnd, 0, 200},
    {"less_than_the_pre_roll_came", 1, 1024, 44100, 20000, 5000, 0, 20000, kLoudToTheEnd, 0, 40},
    {"limit_in_the_triggering_buffer", 2, 1024, 300, 500, 30000, 0, 20000, kLoudToTheEnd, 0, 40},
    {"limit_within_the_pre_roll", 1, 1024, 13230, 1000, 30000, 0, 20000, kLoudToTheEnd, 0, 40},
    {"uneven_buffers", 2, 441, 13230, 44100, 70001, 1, 30000, kLoudToTheEnd, 0, 400},
    {"stop_after_silence", 2, 1024, 13230, 441000, 30000, 0, 9000, 100000, 88200, 300},
    {"stop_after_silence_at_once", 1, 1024, kAtOnce, 441000, 0, 0, 9000, 50000, 88200, 200},
    {"silence_from_the_start", 2, 1024, kAtOnce, 441000, 500000, 0, 9000, 500000, 22050, 60},
    {"silence_shorter_than_the_run", 2, 1000, kAtOnce, 441000, 0, 0, 9000, 40000, 88200, 120},
    {"limit_before_the_silence_ends", 2, 1024, 13230, 60000, 30000, 0, 9000, 50000, 88200, 200},
    {"run_ends_in_a_quiet_buffer", 2, 1024, kAtOnce, 441000, 0, 0, 9000, 5000, 300, 20},
    {"run_ends_in_a_loud_buffer", 2, 1024, kAtOnce, 441000, 0, 0, 9000, 5000, 100, 20},
    {"plain_take", 2, 1024, kAtOnce, 44100, 0, 0, 0, 0, 0, 50},
};

INSTANTIATE_TEST_SUITE_P(Triggers, TriggeredRecordTable, testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

TEST(TriggeredRecord, SilenceWithoutInputStartsNothing)
{
    Triggered t(2, 1000, 100, 1);
    ASSERT_TRUE(t.allocated);
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(t.Call(nullptr, 64), paContinue);
    EXPECT_FALSE(t.triggered.started.load());
    EXPECT_EQ(t.take.recorded.load(), 0);
    EXPECT_EQ(t.preRoll.Held(), 100);

    // The meter goes on with the silence: 2,205 frames are its 50 ms.
    Triggered metered(2, 1000, 100, 1, 0, true);
    ASSERT_TRUE(metered.allocated);
    for (int call = 0; call < 35; ++call)
        EXPECT_EQ(metered.Call(nullptr, 64), paContinue);
    EXPECT_FALSE(metered.triggered.started.load());
    EXPECT_EQ(metered.levels.Windows(), 1u);
    EXPECT_EQ(metered.levels.Peak(0), 0);
    EXPECT_EQ(metered.levels.Peak(1), 0);
}

TEST(TriggeredRecord, AGapWhileWaitingIsLeftOutOfThePreRoll)
{
    Triggered t(1, 1000, 500, kThreshold);
    ASSERT_TRUE(t.allocated);
    const std::vector<std::int16_t> quiet(100, 7);
    std::vector<std::int16_t> loud(100, 9);
    loud[40] = 1000;
    t.Call(quiet.data(), 100);
    // Samples were lost before this call: what came before it does not join the take.
    EXPECT_EQ(t.Call(loud.data(), 100, paInputOverflow), paContinue);
    EXPECT_EQ(t.take.recorded.load(), 100);
    EXPECT_EQ(t.take.overflows.load(), 0);
    EXPECT_EQ(t.storage[40], 1000);
}
} // namespace
