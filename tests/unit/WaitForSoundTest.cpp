// The record callback that waits for sound, against a plain model: the whole stream laid end
// to end, the take cut from it at the pre-roll before its first sample at the threshold.
#include "engine/audio/StreamCallbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Outside the range of the quiet noise (-183 to 183) and the ramp (1000 to 20999), and no row's
// level equals it, so a stream sample written into the guard zone shows.
constexpr std::int16_t kSentinel = 0x7A7A;
constexpr std::size_t kGuard = 64;
// The quiet noise peaks at 183, one below this, so a callback that compared with one less would
// start too soon.
constexpr int kThreshold = 184; // -45 dBFS

struct Row
{
    std::string name;
    int channels;
    unsigned long framesPerCall;
    // The most frames kept from before the sound; 0 starts the take at the sound's own frame.
    std::int64_t preRollFrames;
    // The whole take's length in frames, the pre-roll included.
    std::int32_t frameLimit;
    // The first sample at or above the threshold: its frame of the stream, channel, level.
    std::int64_t soundFrame;
    int soundChannel;
    std::int16_t soundLevel;
    // How many calls the stream makes.
    int calls;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Quiet noise below the threshold before the sound, a loud ramp after it, so that a frame
// taken from the wrong place shows.
std::vector<std::int16_t> Stream(const Row& row)
{
    const std::int64_t frames = std::int64_t(row.framesPerCall) * row.calls;
    std::vector<std::int16_t> stream(std::size_t(frames * row.channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < row.channels; ++c)
        {
            const std::int64_t i = f * row.channels + c;
            // Both patterns follow the sample index, not the frame, so neighbours and channels
            // differ. The noise runs -183, -146, -109 and so on, and repeats only after 367
            // samples. The ramp's lowest value, 1000, is already over the threshold.
            stream[std::size_t(i)] = f < row.soundFrame ? std::int16_t(i * 37 % 367 - 183)
                                                        : std::int16_t(1000 + (i * 13) % 20000);
        }
    // Written last, over the ramp. A row whose level is 183 still turns loud in the same frame,
    // since the other channel keeps its ramp value: at frame 50000 in stereo, sample 100001 is
    // 1013.
    if (row.soundFrame < frames)
        stream[std::size_t(row.soundFrame * row.channels + row.soundChannel)] = row.soundLevel;
    return stream;
}

// The first frame of the stream with a sample at the threshold.
std::int64_t FirstLoud(const std::vector<std::int16_t>& stream, int channels)
{
    // The first loud sample of either channel decides. Dividing its index by the channels gives
    // its frame: sample 100001 in stereo is in frame 50000. The cast to int leaves room for the
    // magnitude of -32768.
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (std::abs(int(stream[i])) >= kThreshold)
            return std::int64_t(i) / channels;
    // A stream with no loud sample gives its frame count, one past the last frame.
    return std::int64_t(stream.size()) / channels;
}

class WaitForSoundTable : public testing::TestWithParam<Row>
{
};

TEST_P(WaitForSoundTable, TakeBeginsThePreRollBeforeTheSound)
{
    const Row& row = GetParam();
    const std::vector<std::int16_t> stream = Stream(row);

    // The guard lies directly behind the last sample the take may hold, so an overrun lands in
    // memory the test owns and can check.
    std::vector<std::int16_t> storage(std::size_t(row.frameLimit) * row.channels + kGuard,
                                      kSentinel);
    SampleBuffer take;
    take.channels = row.channels;
    take.frameLimit = row.frameLimit;
    // Counted in samples, while frameLimit counts frames.
    take.capacity = row.frameLimit * row.channels;
    take.samples = storage.data();
    PreRoll preRoll;
    ASSERT_TRUE(preRoll.Allocate(row.preRollFrames, row.channels));
    WaitingTake waiting;
    waiting.take = &take;
    waiting.preRoll = &preRoll;
    waiting.threshold = kThreshold;

    const std::int64_t loud = FirstLoud(stream, row.channels);
    // Clamped at the stream's start when less than the pre-roll came: a sound at frame 100 with
    // 13230 frames of pre-roll gives 0, and one at 50000 gives 36770.
    const std::int64_t first = std::max<std::int64_t>(0, loud - row.preRollFrames);
    const std::int64_t expectedFrames =
        std::min<std::int64_t>(row.frameLimit, std::int64_t(row.framesPerCall) * row.calls - first);
    int completeAt = -1;
    for (int call = 0; call < row.calls && completeAt < 0; ++call)
    {
        const std::int16_t* input =
            stream.data() + std::size_t(call) * row.framesPerCall * std::size_t(row.channels);
        const int result =
            WaitForSoundCallback(input, nullptr, row.framesPerCall, nullptr, 0, &waiting);
        // Frames given up to and including this call. Because loud is a zero-based frame, seen >
        // loud means this buffer holds it: a sound at 20479 is found by the call that brings seen
        // to 20480.
        const std::int64_t seen = std::int64_t(row.framesPerCall) * (call + 1);
        // The call in which the take has all its frames is the one that ends it.
        const bool full = seen > loud && seen - first >= row.frameLimit;
        EXPECT_EQ(result, full ? paComplete : paContinue) << "call " << call;
        EXPECT_EQ(waiting.started.load(), seen > loud) << "call " << call;
        if (result == paComplete)
            completeAt = call;
    }

    // Recorded counts samples and position counts frames. This one is an ASSERT because the
    // comparison below relies on the count.
    ASSERT_EQ(take.recorded.load(), expectedFrames * row.channels);
    EXPECT_EQ(take.position, expectedFrames);
    for (std::int64_t i = 0; i < expectedFrames * row.channels; ++i)
        ASSERT_EQ(storage[std::size_t(i)], stream[std::size_t(first * row.channels + i)])
            << "sample " << i;
    for (std::size_t i = storage.size() - kGuard; i < storage.size(); ++i)
        ASSERT_EQ(storage[i], kSentinel) << "written past the take";
}

// 13,230 frames are 300 ms; 44,100 are 1000 ms.
const std::vector<Row> kRows = {
    {"sound_in_the_first_buffer", 2, 1024, 13230, 44100, 100, 0, 5000, 60},
    {"sound_at_a_buffers_last_sample", 2, 1024, 13230, 44100, 20 * 1024 - 1, 1, -5000, 80},
    {"after_the_ring_wrapped_many_times", 1, 1024, 13230, 44100, 300 * 1024 + 17, 0, 9000, 360},
    {"second_channel_only", 2, 512, 13230, 20000, 40000, 1, 8000, 160},
    {"exactly_at_the_threshold", 2, 1024, 13230, 20000, 50000, 0, 184, 80},
    {"one_below_the_threshold_then_at_it", 2, 1024, 13230, 20000, 50000, 0, 183, 80},
    {"no_pre_roll", 2, 1024, 0, 20000, 30000, 1, -184, 60},
    {"pre_roll_of_1000_ms", 2, 1024, 44100, 88200, 100000, 0, 20000, 200},
    {"less_than_the_pre_roll_has_come", 1, 1024, 44100, 20000, 5000, 0, 20000, 40},
    {"max_seconds_in_the_triggering_buffer", 2, 1024, 300, 500, 30000, 0, 20000, 40},
    {"max_seconds_within_the_pre_roll", 1, 1024, 13230, 1000, 30000, 0, 20000, 40},
    {"uneven_buffers", 2, 441, 13230, 44100, 70001, 1, 30000, 400},
};

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(StartOnSound, WaitForSoundTable, testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

TEST(WaitForSound, SilenceWithoutInputStartsNothing)
{
    std::vector<std::int16_t> storage(2000, kSentinel);
    SampleBuffer take;
    take.channels = 2;
    take.frameLimit = 1000;
    take.capacity = 2000;
    take.samples = storage.data();
    PreRoll preRoll;
    ASSERT_TRUE(preRoll.Allocate(100, 2));
    WaitingTake waiting;
    waiting.take = &take;
    waiting.preRoll = &preRoll;
    // The lowest level that still tells sound from zeros: one nonzero sample made up for the null
    // input would start the take.
    waiting.threshold = 1;
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(WaitForSoundCallback(nullptr, nullptr, 64, nullptr, 0, &waiting), paContinue);
    EXPECT_FALSE(waiting.started.load());
    EXPECT_EQ(take.recorded.load(), 0);
    // Null input still fills the pre-roll: 5 calls of 64 frames are 320, of which it holds its
    // full 100.
    EXPECT_EQ(preRoll.Held(), 100);
}

TEST(WaitForSound, AGapWhileWaitingIsLeftOutOfThePreRoll)
{
    std::vector<std::int16_t> storage(1000, kSentinel);
    SampleBuffer take;
    take.channels = 1;
    take.frameLimit = 1000;
    take.capacity = 1000;
    take.samples = storage.data();
    PreRoll preRoll;
    ASSERT_TRUE(preRoll.Allocate(500, 1));
    WaitingTake waiting;
    waiting.take = &take;
    waiting.preRoll = &preRoll;
    waiting.threshold = kThreshold;
    const std::vector<std::int16_t> quiet(100, 7);
    // The 9s are below the threshold, so only sample 40 starts the take. The take is then this
    // call's 100 frames, with the sound at index 40; had the 7s been kept, it would have 200
    // frames and the sound at 140.
    std::vector<std::int16_t> loud(100, 9);
    loud[40] = 1000;
    WaitForSoundCallback(quiet.data(), nullptr, 100, nullptr, 0, &waiting);
    // Samples were lost before this call: what came before it does not join the take.
    EXPECT_EQ(WaitForSoundCallback(loud.data(), nullptr, 100, nullptr, paInputOverflow, &waiting),
              paContinue);
    EXPECT_EQ(take.recorded.load(), 100 - 0);
    // The loss came before the take's first frame, so it does not count as a gap in the take.
    EXPECT_EQ(take.overflows.load(), 0);
    EXPECT_EQ(storage[40], 1000);
}
} // namespace
