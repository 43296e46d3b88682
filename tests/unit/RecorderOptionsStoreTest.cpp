// The recorder's options in the settings store: defaults, the round trip, and the values a
// hand-edited store may hold.
#include "setup/RecorderOptionsStore.h"

#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace
{
// The tests read and write this key directly as well, so that the stored form is checked and not
// just the store's agreement with itself.
constexpr const char* kUserOptions = "SOFTWARE\\Pelto\\Setup\\UserOptions";

// The tuple holds copies, so it stays valid when made from a temporary. Its comparison uses ==,
// under which -0.0 equals 0.0, so the sign of a zero has to be tested apart. An option that is not
// listed here is not compared by the tests that use this.
auto Fields(const RecorderOptions& o)
{
    return std::tuple(o.showInputLevel, o.startOnSound, o.startThresholdDbfs, o.preRollMs,
                      o.stopAfterSilence, o.silenceSeconds, o.trimThresholdDbfs, o.headPadMs,
                      o.tailPadMs, o.fadeInMs, o.fadeOutMs, o.normaliseTargetDbfs);
}

// The bytes of a REG_SZ value, terminating zero included: Text("0") is the two bytes 0x30 and 0.
Bytes Text(const std::string& text)
{
    Bytes bytes = BytesOf(text);
    bytes.push_back(0);
    return bytes;
}

using RecorderOptionsStoreTest = TempRegistry;

TEST_F(RecorderOptionsStoreTest, AFirstRunLoadsTheDefaults)
{
    EXPECT_EQ(Fields(CRecorderOptionsStore().Load()), Fields(RecorderOptions{}));
}

TEST_F(RecorderOptionsStoreTest, EveryOptionComesBackAsSavedAndNumbersAreStoredWithADot)
{
    // Several of these values lie on the limits that the table below tests, such as 1000 ms, 0.5 s
    // and -20 dBFS. A limit treated as exclusive would make them come back as defaults.
    RecorderOptions saved;
    saved.showInputLevel = false;
    saved.startOnSound = true;
    saved.startThresholdDbfs = -45.5;
    saved.preRollMs = 1000;
    saved.stopAfterSilence = true;
    saved.silenceSeconds = 0.5;
    saved.trimThresholdDbfs = -60.0;
    saved.headPadMs = 500;
    saved.tailPadMs = 0;
    saved.fadeInMs = 100;
    saved.fadeOutMs = 0;
    saved.normaliseTargetDbfs = -20.0;
    CRecorderOptionsStore store;
    ASSERT_TRUE(store.Save(saved));
    EXPECT_EQ(store.GetSaveStatus(), ERROR_SUCCESS);

    // A second store object does the loading, so the values have to come from the registry and not
    // from the memory of the first.
    EXPECT_EQ(Fields(CRecorderOptionsStore().Load()), Fields(saved));
    // Type and bytes are both compared: a fraction is written with a dot, a switch as "1", and a
    // whole number without decimals.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "StartThresholdDbfs"),
              (StoredValue{REG_SZ, Text("-45.5")}));
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "StartOnSound"),
              (StoredValue{REG_SZ, Text("1")}));
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "PreRollMs"),
              (StoredValue{REG_SZ, Text("1000")}));
}

TEST_F(RecorderOptionsStoreTest, ANegativeZeroIsStoredAndLoadedAsZero)
{
    RecorderOptions saved;
    saved.startThresholdDbfs = -0.0;
    ASSERT_TRUE(CRecorderOptionsStore().Save(saved));
    // Formatting -0.0 as it is commonly gives "-0", so the sign has to be dropped before the text
    // is stored.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "StartThresholdDbfs"),
              (StoredValue{REG_SZ, Text("0")}));

    // Written past the store, since Save would not produce this text.
    SetValue(HKEY_LOCAL_MACHINE, kUserOptions, "TrimThresholdDbfs", REG_SZ, Text("-0"));
    const RecorderOptions loaded = CRecorderOptionsStore().Load();
    EXPECT_EQ(loaded.trimThresholdDbfs, 0.0);
    // The comparison above holds for -0.0 as well; only the sign bit tells the two zeros apart.
    EXPECT_FALSE(std::signbit(loaded.trimThresholdDbfs));
}

// One value as a hand-edited store may hold it, and the option it loads as.
struct StoredCase
{
    const char* name;
    const char* valueName;
    const char* text;
    // Reads the option under test as a double, so that one table can cover switches, milliseconds
    // and levels.
    double (*field)(const RecorderOptions&);
    double loaded; // NaN: the default
};

// This reader and those after it share one signature, so each can stand in the field column. A
// switch converts to 0 or 1, which is what its rows expect.
double ShowInputLevel(const RecorderOptions& o)
{
    return o.showInputLevel;
}
double StartOnSound(const RecorderOptions& o)
{
    return o.startOnSound;
}
double StartThreshold(const RecorderOptions& o)
{
    return o.startThresholdDbfs;
}
double PreRoll(const RecorderOptions& o)
{
    return o.preRollMs;
}
double Silence(const RecorderOptions& o)
{
    return o.silenceSeconds;
}
double TrimThreshold(const RecorderOptions& o)
{
    return o.trimThresholdDbfs;
}
double HeadPad(const RecorderOptions& o)
{
    return o.headPadMs;
}
double TailPad(const RecorderOptions& o)
{
    return o.tailPadMs;
}
double FadeIn(const RecorderOptions& o)
{
    return o.fadeInMs;
}
double FadeOut(const RecorderOptions& o)
{
    return o.fadeOutMs;
}
double Target(const RecorderOptions& o)
{
    return o.normaliseTargetDbfs;
}

// Marks a row that expects the default. NaN cannot be mistaken for a number a row expects, but it
// is unequal even to itself, so it must be looked for with isnan.
constexpr double kDefault = std::numeric_limits<double>::quiet_NaN();

// Limits are inclusive, and a value beyond one gives the default, not the nearest limit: "-60"
// loads as -60 while "-60.5" does not. The whole text has to be a number, so "10ms" and "-45,5"
// are refused, and milliseconds have to be whole, so "12.5" is refused although it is in range. A
// switch takes only "0" or "1".
const StoredCase kStoredCases[] = {
    {"switch_off", "ShowInputLevel", "0", ShowInputLevel, 0},
    {"switch_word", "ShowInputLevel", "no", ShowInputLevel, kDefault},
    {"switch_on", "StartOnSound", "1", StartOnSound, 1},
    {"switch_two", "StartOnSound", "2", StartOnSound, kDefault},
    {"threshold_lowest", "StartThresholdDbfs", "-60", StartThreshold, -60},
    {"threshold_highest", "StartThresholdDbfs", "0", StartThreshold, 0},
    {"threshold_below", "StartThresholdDbfs", "-60.5", StartThreshold, kDefault},
    {"threshold_above", "StartThresholdDbfs", "0.1", StartThreshold, kDefault},
    {"threshold_comma", "StartThresholdDbfs", "-45,5", StartThreshold, kDefault},
    {"threshold_nan", "StartThresholdDbfs", "nan", StartThreshold, kDefault},
    {"threshold_blank", "StartThresholdDbfs", "", StartThreshold, kDefault},
    {"pre_roll_highest", "PreRollMs", "1000", PreRoll, 1000},
    {"pre_roll_above", "PreRollMs", "1001", PreRoll, kDefault},
    {"pre_roll_fraction", "PreRollMs", "12.5", PreRoll, kDefault},
    {"silence_lowest", "SilenceSeconds", "0.5", Silence, 0.5},
    {"silence_below", "SilenceSeconds", "0.49", Silence, kDefault},
    {"silence_above", "SilenceSeconds", "30.01", Silence, kDefault},
    {"trim_threshold_below", "TrimThresholdDbfs", "-61", TrimThreshold, kDefault},
    {"head_pad_highest", "HeadPadMs", "500", HeadPad, 500},
    {"head_pad_with_unit", "HeadPadMs", "10ms", HeadPad, kDefault},
    {"tail_pad_negative", "TailPadMs", "-1", TailPad, kDefault},
    {"fade_in_above", "FadeInMs", "101", FadeIn, kDefault},
    {"fade_out_zero", "FadeOutMs", "0", FadeOut, 0},
    {"target_lowest", "NormaliseTargetDbfs", "-20", Target, -20},
    {"target_below", "NormaliseTargetDbfs", "-20.5", Target, kDefault},
    {"target_infinite", "NormaliseTargetDbfs", "-inf", Target, kDefault},
};

// The base supplies the registry of the test and the interface supplies the row.
class StoredValueLoad : public RecorderOptionsStoreTest,
                        public testing::WithParamInterface<StoredCase>
{
};

TEST_P(StoredValueLoad, GivesTheValueWithinItsRangeAndTheDefaultForAnythingElse)
{
    const StoredCase& row = GetParam();
    SetValue(HKEY_LOCAL_MACHINE, kUserOptions, row.valueName, REG_SZ, Text(row.text));
    const RecorderOptions loaded = CRecorderOptionsStore().Load();
    // The default is taken from a fresh RecorderOptions, so a changed default needs no change in
    // the table.
    const double expected = std::isnan(row.loaded) ? row.field(RecorderOptions{}) : row.loaded;
    EXPECT_EQ(row.field(loaded), expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each has to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Values, StoredValueLoad, testing::ValuesIn(kStoredCases),
                         [](const testing::TestParamInfo<StoredCase>& info)
                         { return std::string(info.param.name); });
} // namespace
