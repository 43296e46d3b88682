// The times the take view shows and says, read as a table.
#include "app/TakeMessages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
// One row gives a position and a length in seconds with both texts they must make, so a rule on
// units is checked for the screen and for speech together.
struct TimeCase
{
    const char* name;
    double part;
    double whole;
    const char* shown;  // "part / whole"
    const char* spoken; // "part of whole"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TimeCase; failures then print the row's name, not its bytes.
void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TakeTimesTest : public testing::TestWithParam<TimeCase>
{
};

TEST_P(TakeTimesTest, ReadInMillisecondsSecondsOrMinutesAsTheirSizeWants)
{
    const TimeCase& c = GetParam();
    EXPECT_EQ(PartOfWholeText(c.part, c.whole, " / ", " s"), c.shown);
    EXPECT_EQ(PartOfWholeText(c.part, c.whole, " of ", " seconds"), c.spoken);
}

// The unit follows the rounded value: 0.0999 s would be 100 ms, so it reads 0.1, and 59.96 s would
// be 60.0, so it reads 1:00.0. Two values in seconds share one unit at the end, while 30.0 beside
// 10:00.0 carries its own.
INSTANTIATE_TEST_SUITE_P(
    Times, TakeTimesTest,
    testing::Values(
        TimeCase{"both_in_seconds", 2.0, 10.0, "2.0 / 10.0 s", "2.0 of 10.0 seconds"},
        TimeCase{"under_a_tenth", 0.045, 10.0, "45 ms / 10.0 s", "45 ms of 10.0 seconds"},
        TimeCase{"rounds_up_to_a_tenth", 0.0999, 10.0, "0.1 / 10.0 s", "0.1 of 10.0 seconds"},
        TimeCase{"just_under_a_tenth", 0.0994, 10.0, "99 ms / 10.0 s", "99 ms of 10.0 seconds"},
        TimeCase{"nothing_yet", 0.0, 1.0, "0 ms / 1.0 s", "0 ms of 1.0 seconds"},
        TimeCase{"over_a_minute", 65.3, 600.0, "1:05.3 / 10:00.0", "1:05.3 of 10:00.0"},
        TimeCase{"seconds_of_minutes", 30.0, 600.0, "30.0 s / 10:00.0", "30.0 seconds of 10:00.0"},
        TimeCase{"rounds_up_to_a_minute", 59.96, 61.0, "1:00.0 / 1:01.0", "1:00.0 of 1:01.0"},
        TimeCase{"an_hour", 3600.0, 3600.0, "60:00.0 / 60:00.0", "60:00.0 of 60:00.0"}),
    [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(TakeTimes, AWholeTakeReadsInItsOwnUnit)
{
    EXPECT_EQ(TimeText(1.0, " seconds"), "1.0 seconds");
    EXPECT_EQ(TimeText(0.0023, " s"), "2 ms");
    EXPECT_EQ(TimeText(0.0999, " s"), "0.1 s") << "never \"100 ms\"";
    EXPECT_EQ(TimeText(125.04, " s"), "2:05.0");
}
} // namespace
