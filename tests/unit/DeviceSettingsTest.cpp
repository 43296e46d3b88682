/*
 * Checks that device names pass between CDeviceSettings and the registry unchanged, and at which
 * calls they do so. The constructor loads both names, the setters change the object alone,
 * SaveToRegistry writes, and LoadFromRegistry replaces what the object holds. The tests reach the
 * stored values directly through the fixture's SetValue and GetValue, so a fault in saving can't
 * be hidden by a matching fault in loading. They share the machine-wide key and count on the
 * fixture to start each test without stored names.
 */
#include "setup/DeviceSettings.h"

#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr const char* kSettingsKey = "SOFTWARE\\Pelto\\Setup";
constexpr const char* kUserSetup = "SOFTWARE\\Pelto\\Setup\\UserSetup";

// The bytes of a name as stored: the text and its terminating zero.
Bytes Stored(const std::string& name)
{
    Bytes bytes = BytesOf(name);
    // An empty name thus becomes one zero byte, which is a stored value and differs from having no
    // value at all.
    bytes.push_back(0);
    return bytes;
}

std::string Text(const CString& name)
{
    // Taking the length from the CString keeps a zero byte inside the name; building from the
    // pointer alone would stop there and hide it.
    return std::string(name, name.GetLength());
}

using DeviceSettingsTest = TempRegistry;

TEST_F(DeviceSettingsTest, AFirstRunLoadsNoneForBothAndLeavesTheKeyWithAnEmptySubkey)
{
    CDeviceSettings settings;
    EXPECT_EQ(settings.GetInputDevice(), "NONE");
    EXPECT_EQ(settings.GetOutputDevice(), "NONE");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUserSetup));
    // NONE is what the object answers for a missing value; loading must not write it back.
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "InputDevice"));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "OutputDevice"));
}

struct LoadCase
{
    const char* name;
    // nullopt leaves the value out of the registry, while "" stores an empty name; the two load
    // differently, as NONE and as "".
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::string loadedInput;
    std::string loadedOutput;
};

class Load : public DeviceSettingsTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(Load, TheConstructorLoadsEachStoredNameAndNoneForAMissingOne)
{
    const LoadCase& row = GetParam();
    if (row.input)
        SetValue(HKEY_LOCAL_MACHINE, kUserSetup, "InputDevice", REG_SZ, Stored(*row.input));
    if (row.output)
        SetValue(HKEY_LOCAL_MACHINE, kUserSetup, "OutputDevice", REG_SZ, Stored(*row.output));

    // Built after the values are in place, because the constructor does the loading under test.
    const CDeviceSettings settings;
    EXPECT_EQ(Text(settings.GetInputDevice()), row.loadedInput);
    EXPECT_EQ(Text(settings.GetOutputDevice()), row.loadedOutput);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, Load,
    testing::Values(LoadCase{"both", "Mic", "Speakers", "Mic", "Speakers"},
                    LoadCase{"only_input", "Mic", std::nullopt, "Mic", "NONE"},
                    LoadCase{"only_output", std::nullopt, "Speakers", "NONE", "Speakers"},
                    LoadCase{"empty_input", "", "Speakers", "", "Speakers"},
                    LoadCase{"none_stored_as_text", "NONE", "NONE", "NONE", "NONE"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

struct SaveCase
{
    const char* name;
    std::string device;
};

class Save : public DeviceSettingsTest, public testing::WithParamInterface<SaveCase>
{
};

TEST_P(Save, StoresEachNameAsRegSzWithItsZeroByteAndLoadsItBackUnchanged)
{
    const std::string& device = GetParam().device;
    {
        CDeviceSettings settings;
        // The length is passed along so that the name doesn't depend on where a zero byte ends it.
        settings.SetInputDevice(CString(device.data(), int(device.size())));
        // The suffix makes the two names differ in each row, so swapped input and output would
        // show; the empty name gives " out" here.
        settings.SetOutputDevice(CString((device + " out").c_str()));
        settings.SaveToRegistry();
    }
    // Type and bytes are compared together: the right text under another registry type, or without
    // its closing zero, fails.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "InputDevice"),
              (StoredValue{REG_SZ, Stored(device)}));
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "OutputDevice"),
              (StoredValue{REG_SZ, Stored(device + " out")}));

    // A second object has nothing but the registry to take the names from.
    const CDeviceSettings loaded;
    EXPECT_EQ(Text(loaded.GetInputDevice()), device);
    EXPECT_EQ(Text(loaded.GetOutputDevice()), device + " out");
}

// The last name mixes a valid UTF-8 letter with bytes that are not UTF-8, so a conversion between
// encodings on the way would alter it.
INSTANTIATE_TEST_SUITE_P(Names, Save,
                         testing::Values(SaveCase{"empty_name", ""}, SaveCase{"none", "NONE"},
                                         SaveCase{"plain", "Built-in Audio Analog Stereo"},
                                         SaveCase{"bytes_above_127",
                                                  "Mikro \xc3\xa4 \x80\xfe\xff"}),
                         [](const testing::TestParamInfo<SaveCase>& info)
                         { return info.param.name; });

TEST_F(DeviceSettingsTest, SettersChangeOnlyMemoryUntilSaved)
{
    {
        CDeviceSettings settings;
        settings.SetInputDevice("Mic");
        settings.SetOutputDevice("Speakers");
        settings.SaveToRegistry();
    }

    // This object starts with the saved "Mic" and "Speakers", which the setters then replace in
    // memory.
    CDeviceSettings settings;
    settings.SetInputDevice("Other mic");
    settings.SetOutputDevice("");
    EXPECT_EQ(settings.GetInputDevice(), "Other mic");
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "InputDevice")->data, Stored("Mic"));
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "OutputDevice")->data, Stored("Speakers"));

    // Loading again drops the unsaved names, including the empty one.
    settings.LoadFromRegistry();
    EXPECT_EQ(settings.GetInputDevice(), "Mic");
    EXPECT_EQ(settings.GetOutputDevice(), "Speakers");
}

TEST_F(DeviceSettingsTest, DestroyingTheSettingsWritesNothing)
{
    {
        CDeviceSettings settings;
        settings.SetInputDevice("Mic");
    }
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kUserSetup, "InputDevice"));
}

TEST_F(DeviceSettingsTest, LoadingReplacesNamesWithWhatAnotherWriterStored)
{
    CDeviceSettings settings;
    // Written after construction, so that LoadFromRegistry has to fetch it, and in lower case,
    // because registry value names ignore case.
    SetValue(HKEY_LOCAL_MACHINE, kUserSetup, "inputdevice", REG_SZ, Stored("Mic"));
    settings.LoadFromRegistry();
    EXPECT_EQ(settings.GetInputDevice(), "Mic");
    EXPECT_EQ(settings.GetOutputDevice(), "NONE");
}
} // namespace
