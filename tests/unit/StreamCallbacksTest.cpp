#include "engine/audio/StreamCallbacks.h"

#include "engine/take/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Not zero, so a sample that was never written cannot pass for silence.
constexpr std::int16_t kSentinel = 0x7A7A;
constexpr std::size_t kGuard = 64;

// Steps by 7 and wraps below 32749, so the result fits 16 bits and neighbouring samples differ: 0
// gives 3, 1 gives 10, and 4678 gives 32749 % 32749 = 0. A shifted or repeated buffer shows up as
// a mismatch.
std::int16_t Signal(std::int64_t sample)
{
    return static_cast<std::int16_t>((sample * 7 + 3) % 32749);
}

// A take over storage with a guard zone behind it, so that a write past the capacity shows.
struct Take
{
    Take(int channels, int frameLimit)
        : storage(std::size_t(channels) * frameLimit + kGuard, kSentinel)
    {
        buffer.channels = channels;
        buffer.frameLimit = frameLimit;
        buffer.capacity = channels * frameLimit;
        // Points into storage, so storage must keep its size from here on. The capacity set above
        // leaves out the guard zone.
        buffer.samples = storage.data();
    }

    // One record call of `frames` frames, the input continuing the signal.
    int Record(unsigned long frames, bool nullInput = false)
    {
        std::vector<std::int16_t> input(frames * buffer.channels);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = Signal(fed + std::int64_t(i));
        // Counts samples offered, not samples stored. A stored sample's index matches its Signal
        // argument as long as each earlier call was stored in full.
        fed += std::int64_t(input.size());
        return RecordCallback(nullInput ? nullptr : input.data(), nullptr, frames, nullptr, 0,
                              &buffer);
    }

    int Play(unsigned long frames, std::vector<std::int16_t>& out)
    {
        // Filled with the sentinel so that a sample the callback skips is not taken for silence.
        out.assign(frames * buffer.channels, kSentinel);
        return PlayCallback(nullptr, out.data(), frames, nullptr, 0, &buffer);
    }

    bool GuardIntact() const
    {
        for (std::size_t i = storage.size() - kGuard; i < storage.size(); ++i)
            if (storage[i] != kSentinel)
                return false;
        return true;
    }

    std::vector<std::int16_t> storage;
    SampleBuffer buffer;
    std::int64_t fed = 0;
};

struct RecordCase
{
    const char* name;
    int channels;
    int frameLimit;
    unsigned long frames;
    int fullCalls;  // calls that store `frames` frames and return 0
    int lastStored; // frames the finishing call stores
};

class RecordCallbackTest : public testing::TestWithParam<RecordCase>
{
};

TEST_P(RecordCallbackTest, FillsTheTakeAndFinishesOnTheCallThatFindsTooLittleRoom)
{
    const RecordCase& c = GetParam();
    Take take(c.channels, c.frameLimit);

    for (int call = 0; call < c.fullCalls; ++call)
    {
        ASSERT_EQ(take.Record(c.frames), paContinue) << "call " << call;
        ASSERT_EQ(take.buffer.position, std::int32_t((call + 1) * c.frames));
    }
    const std::int32_t before = take.buffer.position;
    EXPECT_EQ(take.Record(c.frames), paComplete);

    EXPECT_EQ(take.buffer.position - before, c.lastStored);
    EXPECT_EQ(take.buffer.position, c.frameLimit);
    EXPECT_EQ(take.buffer.recorded.load(), c.frameLimit * c.channels);
    for (int i = 0; i < c.frameLimit * c.channels; ++i)
        ASSERT_EQ(take.storage[std::size_t(i)], Signal(i)) << "sample " << i;
    EXPECT_TRUE(take.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Takes, RecordCallbackTest,
    testing::Values(RecordCase{"mono_one_second", 1, 44100, 1024, 43, 68},
                    RecordCase{"limit_exact_multiple_of_buffer", 1, 4096, 1024, 4, 0},
                    RecordCase{"stereo_partial_last_buffer", 2, 3000, 1024, 2, 952},
                    RecordCase{"stereo_exact_multiple", 2, 2048, 1024, 2, 0},
                    RecordCase{"shorter_than_one_buffer", 2, 10, 1024, 0, 10}),
    [](const auto& info) { return info.param.name; });

TEST(RecordCallback, AFullTakeStoresNothingAndFinishes)
{
    Take take(2, 100);
    // Made full by hand: 100 stereo frames are 200 samples. Storage still holds the sentinel, so a
    // store at its start would show.
    take.buffer.position = 100;
    take.buffer.recorded = 200;

    EXPECT_EQ(take.Record(1024), paComplete);

    EXPECT_EQ(take.buffer.position, 100);
    EXPECT_EQ(take.buffer.recorded.load(), 200);
    EXPECT_EQ(take.storage[0], kSentinel);
    EXPECT_TRUE(take.GuardIntact());
}

TEST(RecordCallback, NullInputRecordsSilenceAndKeepsTime)
{
    Take take(2, 1500);
    ASSERT_EQ(take.Record(1024, /*nullInput=*/true), paContinue);
    EXPECT_EQ(take.buffer.position, 1024);
    EXPECT_EQ(take.buffer.recorded.load(), 2048);
    // Storage began as sentinels, so zeros here prove that the silence was written.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(take.storage[std::size_t(i)], 0);

    // The last call has room for 476 frames only: it stores that much silence.
    EXPECT_EQ(take.Record(1024, /*nullInput=*/true), paComplete);
    EXPECT_EQ(take.buffer.position, 1500);
    EXPECT_EQ(take.buffer.recorded.load(), 3000);
    EXPECT_EQ(take.storage[2999], 0);
    EXPECT_TRUE(take.GuardIntact());
}

TEST(RecordCallback, ADeviceGoneEndsTheTakeBeforeTheCallThatSeesIt)
{
    Take take(2, 4096);
    ASSERT_EQ(take.Record(1024), paContinue);
    take.buffer.deviceGone = true;

    // What the call brings comes from the device the stream was moved to.
    EXPECT_EQ(take.Record(1024), paAbort);

    EXPECT_EQ(take.buffer.position, 1024);
    EXPECT_EQ(take.buffer.recorded.load(), 2048);
    EXPECT_EQ(take.storage[2047], Signal(2047));
    EXPECT_EQ(take.storage[2048], kSentinel);
}

TEST(PlayCallback, ADeviceGoneEndsThePlayWithSilenceWhereItWas)
{
    Take take(2, 4096);
    take.Record(1024);
    take.Record(1024);
    take.buffer.position = 0;
    std::vector<std::int16_t> out;
    ASSERT_EQ(take.Play(1024, out), paContinue);
    EXPECT_EQ(take.buffer.played.load(), 1024);
    take.buffer.deviceGone = true;

    EXPECT_EQ(take.Play(1024, out), paAbort);

    EXPECT_EQ(take.buffer.position, 1024);
    EXPECT_EQ(take.buffer.played.load(), 1024);
    ASSERT_EQ(out.size(), std::size_t(2 * 1024));
    for (std::int16_t sample : out)
        ASSERT_EQ(sample, 0);
}

TEST(PlayCallback, AStereoTakeStoppedEarlyPlaysExactlyItsFramesThenSilence)
{
    constexpr int kStopped = 2500; // frames recorded before Stop
    Take take(2, 44100);
    take.Record(1024);
    take.Record(1024);
    take.Record(kStopped - 2048);
    ASSERT_EQ(take.buffer.recorded.load(), 2 * kStopped);

    take.buffer.position = 0; // what preparing a playback does
    std::vector<std::int16_t> played;
    std::vector<std::int16_t> out;
    int result = paContinue;
    int calls = 0;
    while (result == paContinue)
    {
        result = take.Play(1024, out);
        played.insert(played.end(), out.begin(), out.end());
        ++calls;
    }

    EXPECT_EQ(calls, 3);
    EXPECT_EQ(take.buffer.position, kStopped);
    EXPECT_EQ(take.buffer.played.load(), kStopped);
    EXPECT_EQ(take.buffer.recorded.load(), 2 * kStopped);
    ASSERT_EQ(played.size(), std::size_t(3 * 1024 * 2));
    for (int i = 0; i < 2 * kStopped; ++i)
        ASSERT_EQ(played[std::size_t(i)], Signal(i)) << "sample " << i;
    for (std::size_t i = 2 * kStopped; i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << "sample " << i;
}

TEST(PlayCallback, AnEmptyTakePlaysOneBufferOfSilence)
{
    Take take(1, 100);
    std::vector<std::int16_t> out;

    EXPECT_EQ(take.Play(1024, out), paComplete);

    EXPECT_EQ(take.buffer.position, 0);
    for (std::int16_t sample : out)
        ASSERT_EQ(sample, 0);
}

TEST(PlayCallback, ATakeOfWholeBuffersEndsWithACallOfSilence)
{
    Take take(1, 2048);
    take.Record(1024);
    take.Record(1024);
    take.buffer.position = 0;
    std::vector<std::int16_t> out;

    EXPECT_EQ(take.Play(1024, out), paContinue);
    EXPECT_EQ(out[1023], Signal(1023));
    EXPECT_EQ(take.Play(1024, out), paContinue);
    EXPECT_EQ(out[1023], Signal(2047));
    EXPECT_EQ(take.Play(1024, out), paComplete);
    EXPECT_EQ(take.buffer.position, 2048);
    for (std::int16_t sample : out)
        ASSERT_EQ(sample, 0);
}

// The mark's frame and its time in seconds after the first buffer's.
std::pair<std::int64_t, double> Mark(const SampleBuffer& take)
{
    const std::uint64_t mark = take.heardMark.load();
    return {std::int64_t(mark >> 32), double(mark & 0xFFFFFFFFu) * 1e-5};
}

TEST(PlayCallback, PublishesWhenEachBuffersFirstFrameIsHeardByTheStreamsClock)
{
    Take take(1, 4410);
    take.Record(4410);
    take.buffer.position = 0;
    std::vector<std::int16_t> out(441);
    EXPECT_EQ(take.buffer.heardMark.load(), SampleBuffer::kNotHeard) << "nothing played yet";

    // The first buffer is heard 0.2 s after the call; the next one a buffer later.
    PaStreamCallbackTimeInfo time{5.0, 5.0, 5.2};
    PlayCallback(nullptr, out.data(), 441, &time, 0, &take.buffer);
    EXPECT_DOUBLE_EQ(take.buffer.heardOrigin, 5.2);
    EXPECT_EQ(Mark(take.buffer).first, 0);
    EXPECT_NEAR(Mark(take.buffer).second, 0.0, 1e-5);
    time = {5.01, 5.01, 5.21};
    PlayCallback(nullptr, out.data(), 441, &time, 0, &take.buffer);
    EXPECT_EQ(Mark(take.buffer).first, 441);
    EXPECT_NEAR(Mark(take.buffer).second, 0.01, 1e-5);
    // A library that cannot tell the output's time: the buffer counts as heard now.
    time = {5.5, 5.5, 0.0};
    PlayCallback(nullptr, out.data(), 441, &time, 0, &take.buffer);
    EXPECT_EQ(Mark(take.buffer).first, 882);
    EXPECT_NEAR(Mark(take.buffer).second, 0.3, 1e-5);
}

// What follows a take's last frame, with the clocks of a call given: the stream goes on with
// silence until the stream's clock passes the moment that frame is heard, or for as long as
// the device held then or its reported latency and a buffer, whichever comes first; a library
// that cannot tell the output's time completes at once.
struct TrailCase
{
    const char* name;
    double clockStep;    // how far currentTime moves a call
    double latency;      // outputBufferDacTime after currentTime at the first call
    double reported;     // the stream's output latency by its own account
    bool dacKnown;       // the library tells the output's time
    int callsToComplete; // the call (from 0) that returns paComplete
};

void PrintTo(const TrailCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayTrailTest : public testing::TestWithParam<TrailCase>
{
};

TEST_P(PlayTrailTest, SilenceFollowsTheTakeUntilItsLastFrameIsHeard)
{
    const TrailCase& c = GetParam();
    // 1000 frames in buffers of 441: the take ends 118 frames into the third call.
    Take take(1, 1000);
    take.Record(1000);
    take.buffer.position = 0;
    take.buffer.sampleRate = 44100;
    take.buffer.trailFrames = -1;
    take.buffer.outputLatency = c.reported;
    std::vector<std::int16_t> out(441);
    int call = 0;
    int result = paContinue;
    for (; call < 100 && result == paContinue; ++call)
    {
        // The device plays at the stream's rate: each buffer is heard a buffer after the one
        // before, whatever the clock does.
        const double now = 5.0 + c.clockStep * call;
        const double heard = c.dacKnown ? 5.0 + c.latency + call * 441 / 44100.0 : 0.0;
        const PaStreamCallbackTimeInfo time{now, now, heard};
        out.assign(441, kSentinel);
        result = PlayCallback(nullptr, out.data(), 441, &time, 0, &take.buffer);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            const std::int64_t frame = call * 441 + std::int64_t(i);
            ASSERT_EQ(out[i], frame < 1000 ? Signal(frame) : 0) << "frame " << frame;
        }
    }
    EXPECT_EQ(result, paComplete);
    EXPECT_EQ(call - 1, c.callsToComplete);
    EXPECT_EQ(take.buffer.position, 1000);
    EXPECT_EQ(take.buffer.played.load(), 1000);
    // The frame heard goes on past the take's end with the silence, a buffer a call.
    EXPECT_EQ(Mark(take.buffer).first, (call - 1) * 441);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, PlayTrailTest,
    testing::Values(
        // At 20 ms a call the clock passes 5.0727 s, when frame 999 is heard, at call 4,
        // while silence the device held at call 2 would last a call more.
        TrailCase{"clock_runs_past_the_last_frame", 0.02, 0.05, 0.05, true, 4},
        // A clock that stands still: the 3087 frames the device held at call 2 (70 ms), less
        // the 323 of silence that call held, are 6.3 more buffers; less than the 4410 of the
        // reported latency and a buffer.
        TrailCase{"clock_stands_still", 0.0, 0.05, 0.1, true, 9},
        // The same clock, with 20 ms reported: its 882 frames and a buffer, less the 323 of
        // silence that call held, are 2.3 more buffers.
        TrailCase{"clock_stands_still_past_its_latency", 0.0, 0.05, 0.02, true, 5},
        // No output time: the call that hands over the last frame completes.
        TrailCase{"library_cannot_tell", 0.01, 0.05, 0.05, false, 2}),
    [](const testing::TestParamInfo<TrailCase>& info) { return std::string(info.param.name); });
} // namespace
