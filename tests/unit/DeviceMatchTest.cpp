// Which listed device a stored name means, as a table of device lists and stored names.
#include "engine/audio/DeviceMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Checks how a stored device name is turned into an index in a device list, one table row to a
// test. A row gives MatchDevice a list and a name and states the index it must return, or -1. The
// rows fix an order of preference: an exact match comes first, and only without one is a name
// compared with its trailing card index left off.
struct MatchRow
{
    const char* name;
    std::vector<const char*> devices; // the library's order; nullptr: no description
    std::string stored;
    int expected; // -1: none
};

class DeviceMatchTest : public testing::TestWithParam<MatchRow>
{
};

TEST_P(DeviceMatchTest, FindsTheDeviceTheStoredNameMeans)
{
    const MatchRow& row = GetParam();
    EXPECT_EQ(MatchDevice(row.devices, row.stored), row.expected);
}

// Among equal exact names the last wins, but a match that ignores the index must be the only one:
// with (hw:1,0) and (hw:2,0) listed, a stored (hw:3,0) gives -1. The index counts only at the end
// and with digits, and some name must remain before it. The name with a zero byte is built with
// its length, 9, because a plain literal would stop at "USB Mic" and match.
const MatchRow kRows[] = {
    // The whole name, byte for byte.
    {"exact_name", {"default", "USB Mic", "Line"}, "USB Mic", 1},
    {"last_of_two_with_the_name", {"default", "USB Mic", "Line", "USB Mic"}, "USB Mic", 3},
    {"letter_case_differs", {"default", "USB Mic"}, "usb mic", -1},
    {"trailing_blank", {"default", "USB Mic"}, "USB Mic ", -1},
    {"start_of_a_name", {"default", "USB Mic"}, "USB", -1},
    {"unknown_name", {"default", "USB Mic"}, "NONE", -1},
    {"unset_name", {"default", "USB Mic"}, "", -1},
    {"unnamed_device_listed", {"default", ""}, "", 1},
    {"bytes_beyond_ascii", {"default", "Mikro a", "Mikro \xe4"}, "Mikro \xe4", 2},
    {"stored_name_with_a_zero_byte", {"default", "USB Mic"}, std::string("USB Mic\0x", 9), -1},
    {"device_without_a_description", {"default", nullptr, "Line"}, "Line", 2},
    {"no_devices", {}, "default", -1},
    // The same card under another index.
    {"renumbered_card",
     {"default", "HDA Intel PCH: ALC892 (hw:0,0)", "USB Mic: Audio (hw:2,0)"},
     "USB Mic: Audio (hw:1,0)",
     2},
    {"renumbered_device_on_the_card",
     {"default", "USB Mic: Audio (hw:1,3)"},
     "USB Mic: Audio (hw:1,0)",
     1},
    {"two_identical_cards",
     {"default", "USB Mic: Audio (hw:1,0)", "USB Mic: Audio (hw:2,0)"},
     "USB Mic: Audio (hw:3,0)",
     -1},
    {"exact_name_before_a_renumbered_one",
     {"default", "USB Mic: Audio (hw:1,0)", "USB Mic: Audio (hw:2,0)"},
     "USB Mic: Audio (hw:1,0)",
     1},
    {"stored_without_an_index", {"default", "USB Mic: Audio (hw:2,0)"}, "USB Mic: Audio", 1},
    {"listed_without_an_index", {"default", "USB Mic: Audio"}, "USB Mic: Audio (hw:1,0)", 1},
    {"index_and_bare_name_both_listed",
     {"default", "USB Mic: Audio", "USB Mic: Audio (hw:2,0)"},
     "USB Mic: Audio (hw:1,0)",
     -1},
    {"another_card", {"default", "USB Mic: Audio (hw:1,0)"}, "USB Headset: Audio (hw:1,0)", -1},
    {"renumbered_letter_case_differs",
     {"default", "USB Mic: Audio (hw:2,0)"},
     "usb mic: audio (hw:1,0)",
     -1},
    {"index_not_at_the_end", {"default", "USB Mic (hw:2,0) Audio"}, "USB Mic (hw:1,0) Audio", -1},
    {"not_an_index", {"default", "USB Mic (hw:x,0)", "Line (hw:1)"}, "USB Mic (hw:y,0)", -1},
    {"unset_name_and_a_bare_index", {"default", " (hw:1,0)"}, "", -1},
    {"bare_index_stored", {"default", " (hw:1,0)"}, " (hw:2,0)", -1},
    {"renumbered_device_without_a_description",
     {"default", nullptr, "USB Mic: Audio (hw:2,0)"},
     "USB Mic: Audio (hw:1,0)",
     2},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, DeviceMatchTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });
} // namespace
