// Whether JACK may start a server of its own once the libraries are prepared: the recorder
// forbids it where the user said nothing, and keeps what the user set.
#include "engine/audio/LibrarySetup.h"

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
struct StartRow
{
    const char* name;
    const char* users;    // JACK_NO_START_SERVER before; nullptr: unset
    const char* debug;    // PELTO_AUDIO_DEBUG; nullptr: unset
    const char* expected; // JACK_NO_START_SERVER after
};

class JackServerStartTest : public testing::TestWithParam<StartRow>
{
};

TEST_P(JackServerStartTest, NoServerStartsUnlessTheUserAllowsIt)
{
    const StartRow& row = GetParam();
    fixtures::ScopedVariable users("JACK_NO_START_SERVER", row.users);
    fixtures::ScopedVariable debug("PELTO_AUDIO_DEBUG", row.debug);
    PrepareLibraries();
    const char* after = std::getenv("JACK_NO_START_SERVER");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::string(after), row.expected);
}

const StartRow kRows[] = {
    {"unset", nullptr, nullptr, "1"},
    {"users_zero_kept", "0", nullptr, "0"},
    {"users_one_kept", "1", nullptr, "1"},
    {"users_empty_kept", "", nullptr, ""},
    {"unset_with_the_libraries_messages_asked_for", nullptr, "1", "1"},
    {"users_zero_kept_with_the_libraries_messages_asked_for", "0", "1", "0"},
};

INSTANTIATE_TEST_SUITE_P(Rows, JackServerStartTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });
} // namespace
