// A long take limit must cost only the memory that a recording actually fills: the take's
// storage is allocated uncleared, so its untouched pages never become resident.
#include "tests/support/EngineFixtures.h"
#include "tests/support/ResidentMemory.h"

#include <gtest/gtest.h>

namespace
{
class TakeMemoryTest : public fixtures::FakeLibraryTest
{
};

TEST_F(TakeMemoryTest, TenSecondsUnderAnHourLimitMakeOnlyTheirOwnSamplesResident)
{
    constexpr std::int64_t kTenSecondsBytes = 10 * 44100 * 2 * 2;
    constexpr std::int64_t kLimitBytes = 3600 * std::int64_t{44100} * 2 * 2;
    {
        CAudioEngine engine;
        ASSERT_TRUE(engine.OpenSession());
        fixtures::SetUpTake(engine, 2, 3600);
        const std::int64_t before = ResidentBytes();
        ASSERT_GT(before, 0);

        ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
        ASSERT_TRUE(engine.StartRecording());
        fakepa::Stream* stream = fakepa::Streams().back();
        for (int call = 0; call < 430; ++call)
            fakepa::Pump(stream, 1024);
        fakepa::Pump(stream, 10 * 44100 - 430 * 1024);
        ASSERT_EQ(engine.Take().recorded.load(), 10 * 44100 * 2);
        const std::int64_t growth = ResidentBytes() - before;

        // The recorded samples are resident: the measure sees them ...
        EXPECT_GE(growth, kTenSecondsBytes * 9 / 10);
        // ... and little more: nowhere near the limit's size.
        EXPECT_LT(growth, kLimitBytes / 16) << "grew by " << growth << " bytes";
        ASSERT_TRUE(engine.StopRecording());
    }
}
} // namespace
