// The window's operations on the GUI thread interleaved at random with callbacks running on
// the library's thread, as the fake library runs them in threaded mode. Meant for
// ThreadSanitizer (no race) and AddressSanitizer (no access outside the take).
#include "tests/support/EngineFixtures.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace
{
// The fake's input is fakepa::Ramp, which counts up by one per sample modulo this.
constexpr int kRampPeriod = 30011;

// Reads the take as the export does while a recording may still run: the count once, with
// acquire, then only the samples it covers. Returns the count, or -1 when a sample read
// does not continue the ramp before it.
std::int32_t ReadTakeAsTheExportDoes(const SampleBuffer& take)
{
    const std::int32_t recorded = take.recorded.load(std::memory_order_acquire);
    for (std::int32_t i = 1; i < recorded; ++i)
        if ((take.samples[i] - take.samples[i - 1] + kRampPeriod) % kRampPeriod != 1)
            return -1;
    return recorded;
}

bool FinishedRecordStreamIsOpen()
{
    for (fakepa::Stream* stream : fakepa::Streams())
        if (stream->hasInput && fakepa::StateOf(stream) == fakepa::StreamState::Finished)
            return true;
    return false;
}

class AudioEngineStressTest : public fixtures::FakeLibraryTest
{
};

TEST_F(AudioEngineStressTest, GuiOperationsDuringRunningCallbacksKeepTheTakeWhole)
{
    fakepa::State().threaded = true;
    int growingReads = 0;
    int finishedStreamsPrepared = 0;
    {
        CAudioEngine engine;
        ASSERT_TRUE(engine.OpenSession());
        fixtures::SetUpTake(engine, 2, 1);

        std::mt19937 random(20240521);
        for (int step = 0; step < 2000; ++step)
        {
            switch (random() % 10)
            {
                case 0:
                    engine.SetChannels(1 + int(random() % 2));
                    engine.SetMaxSeconds(1 + int(random() % 3));
                    // Streams that race through their take, and streams slow enough to be
                    // caught running.
                    fakepa::State().callbackInterval =
                        std::chrono::microseconds(random() % 2 * 100);
                    break;
                case 1:
                case 2:
                    if (FinishedRecordStreamIsOpen())
                        ++finishedStreamsPrepared;
                    engine.PrepareRecording(RecordCallback);
                    engine.StartRecording();
                    break;
                case 3:
                    engine.StopRecording();
                    break;
                case 4:
                    engine.PreparePlayback(PlayCallback);
                    engine.StartPlayback();
                    break;
                case 5:
                    engine.StopPlayback();
                    break;
                case 6:
                {
                    // As the window's timer finds a take that ended by itself.
                    ASSERT_TRUE(fixtures::WaitUntil(
                        [&] { return !engine.IsRecording() && !engine.IsPlaying(); },
                        std::chrono::seconds(10)));
                    break;
                }
                default:
                {
                    // Reads until the take has grown under the running recording, or the
                    // recording has ended.
                    const std::int32_t first = ReadTakeAsTheExportDoes(engine.Take());
                    ASSERT_GE(first, 0) << "a sample read does not continue the one before it";
                    while (engine.IsRecording())
                    {
                        const std::int32_t now = ReadTakeAsTheExportDoes(engine.Take());
                        ASSERT_GE(now, 0) << "a sample read does not continue the one before it";
                        if (now > first)
                        {
                            ++growingReads;
                            break;
                        }
                    }
                    engine.IsPlaying();
                    break;
                }
            }
        }
    }
    // The reads did overlap running recordings: the take grew between two of them. And
    // streams that had finished were prepared again.
    EXPECT_GT(growingReads, 0);
    EXPECT_GT(finishedStreamsPrepared, 0);
}
} // namespace
