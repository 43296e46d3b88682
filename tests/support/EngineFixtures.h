// Helpers for tests that drive a CAudioEngine over the fake audio library.
#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/StreamCallbacks.h"
#include "tests/support/FakePortAudio.h"
#include "tests/support/TakeSettings.h"

#include <gtest/gtest.h>

namespace fixtures
{
// A test over the fake library: it starts on a fresh library and must leave no stream open.
class FakeLibraryTest : public testing::Test
{
protected:
    void SetUp() override { fakepa::Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(fakepa::OpenStreamCount(), 0) << "a stream was left open";
        fakepa::Reset();
    }
};

inline fakepa::Stream* LastStream()
{
    const auto streams = fakepa::Streams();
    return streams.empty() ? nullptr : streams.back();
}

// Records `frames` frames of the fake library's ramp into a take of `seconds` seconds,
// then stops, as a user pressing Stop would.
inline void RecordFrames(CAudioEngine& engine, int channels, int frames, int seconds = 1)
{
    SetUpTake(engine, channels, seconds);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    if (frames > 0)
        fakepa::Pump(LastStream(), static_cast<unsigned long>(frames));
    ASSERT_TRUE(engine.StopRecording());
}

// Records a take of `seconds` seconds until it is full; the finished stream stays open.
inline void RecordWholeTake(CAudioEngine& engine, int channels, int seconds)
{
    SetUpTake(engine, channels, seconds);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    fakepa::PumpUntilFinished(LastStream());
}
} // namespace fixtures
