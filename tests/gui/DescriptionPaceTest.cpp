// When a changing description is told: a table of sequences, each step's time, state and
// whether it is told.
#include "app/DescriptionPace.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// Each case feeds its steps in order to one pace object and compares every answer with the table.
// The object remembers what it told and when, so a step's expected answer depends on the steps
// before it. Times are passed in as arguments, so no test has to wait.
struct Step
{
    const char* text;
    bool busy;
    bool urgent;
    // Counted from the start of the case, not from the step before.
    int atMs;
    bool told;
};

struct PaceCase
{
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DescriptionPaceTest : public testing::TestWithParam<PaceCase>
{
};

TEST_P(DescriptionPaceTest, TellsEachStepAsTheTableSays)
{
    CDescriptionPace pace;
    // Value-initialised to the clock's epoch; only the differences between steps matter.
    const CDescriptionPace::Clock::time_point start{};
    int index = 0;
    for (const Step& step : GetParam().steps)
    {
        // An expectation rather than an assertion, so a wrong answer does not hide the later
        // steps.
        EXPECT_EQ(pace.ShouldTell(step.text, step.busy, step.urgent,
                                  start + std::chrono::milliseconds(step.atMs)),
                  step.told)
            << "step " << index << " (" << step.text << " at " << step.atMs << " ms)";
        ++index;
    }
}

// While busy, the second runs from the last telling, whatever caused it: news told at 200 ms puts
// the next at 1200, not 1000. The limit is inclusive, as 999 is held back and 1000 is told. An
// unchanged text stays untold even when urgent.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DescriptionPaceTest,
    testing::Values(PaceCase{"recording_tells_once_a_second",
                             {{"0.0", true, false, 0, true},
                              {"0.1", true, false, 100, false},
                              {"0.5", true, false, 500, false},
                              {"0.9", true, false, 999, false},
                              {"1.0", true, false, 1000, true},
                              {"1.1", true, false, 1100, false},
                              {"2.0", true, false, 2000, true}}},
                    PaceCase{"news_is_told_at_once",
                             {{"0.0", true, false, 0, true},
                              {"0.2 clipped", true, true, 200, true},
                              {"0.3 clipped", true, false, 300, false},
                              {"1.2 clipped", true, false, 1200, true}}},
                    PaceCase{"the_end_is_told_at_once",
                             {{"0.0", true, false, 0, true},
                              {"0.4", true, false, 400, false},
                              {"0.5 ended", false, false, 500, true}}},
                    PaceCase{"idle_changes_are_told_at_once_and_the_same_text_never",
                             {{"No take", false, false, 0, true},
                              {"No take", false, false, 10, false},
                              {"kept", false, false, 20, true},
                              {"kept", true, true, 30, false}}}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });
} // namespace
