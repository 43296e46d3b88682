/*
 * Moves the device names and the window layout between memory and text values of one registry
 * subkey. Loading turns missing or unusable text into defaults, so it has no failure to report.
 * The names and the layout are saved separately, each through a key object of its own, and a save
 * counts only when its writes and the closing of the key all succeed.
 */
#include "setup/DeviceSettings.h"

#include "setup/RegistryKey.h"

#include <charconv>
#include <string>

namespace
{
constexpr const char* kSettingsKey = "SOFTWARE\\Pelto\\Setup";
constexpr const char* kUserSetup = "UserSetup";
constexpr const char* kInputDevice = "InputDevice";
constexpr const char* kOutputDevice = "OutputDevice";
constexpr const char* kNone = "NONE";
constexpr const char* kWindowWidth = "WindowWidth";
constexpr const char* kWindowHeight = "WindowHeight";
constexpr const char* kLaneScale = "LaneScale";
constexpr const char* kDecibels = "Decibels";
constexpr const char* kLinear = "Linear";

// A positive decimal number, the whole text; 0 for anything else.
int Pixels(const CString& text)
{
    const char* begin = text;
    const char* end = begin + text.GetLength();
    int value = 0;
    // The whole text must be digits: "800" gives 800, while "800px", "+800", an empty text and a
    // number too large for int give 0.
    const auto [last, error] = std::from_chars(begin, end, value);
    return error == std::errc() && last == end && value > 0 ? value : 0;
}
} // namespace

CDeviceSettings::CDeviceSettings()
{
    LoadFromRegistry();
}

CDeviceSettings::~CDeviceSettings() = default;

void CDeviceSettings::LoadFromRegistry()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    m_inputDevice = key.ReadString(kUserSetup, kInputDevice, kNone);
    m_outputDevice = key.ReadString(kUserSetup, kOutputDevice, kNone);
    const int width = Pixels(key.ReadString(kUserSetup, kWindowWidth, ""));
    const int height = Pixels(key.ReadString(kUserSetup, kWindowHeight, ""));
    // One unusable side discards both: a stored 800 by "abc" loads as 0 by 0.
    m_windowSize = width > 0 && height > 0 ? CSize(width, height) : CSize();
    m_laneScale = key.ReadString(kUserSetup, kLaneScale, kLinear) == kDecibels ? LaneScale::Decibels
                                                                               : LaneScale::Linear;
}

bool CDeviceSettings::SaveToRegistry()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    // Each result is kept in its own variable, so a failed first write does not skip the second.
    const bool input = key.WriteString(kUserSetup, kInputDevice, m_inputDevice);
    const bool output = key.WriteString(kUserSetup, kOutputDevice, m_outputDevice);
    // Closing the last key is what makes the names durable.
    const bool closed = key.CloseKey();
    const bool saved = input && output && closed;
    // Recorded after the close, so that a failing close is the status kept.
    RecordSave(key, saved, m_saveStatus, m_saveTrouble);
    return saved;
}

bool CDeviceSettings::SaveLayoutToRegistry() const
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    const bool width =
        key.WriteString(kUserSetup, kWindowWidth, std::to_string(m_windowSize.cx).c_str());
    const bool height =
        key.WriteString(kUserSetup, kWindowHeight, std::to_string(m_windowSize.cy).c_str());
    const bool scale = key.WriteString(kUserSetup, kLaneScale,
                                       m_laneScale == LaneScale::Decibels ? kDecibels : kLinear);
    // Closed here because the destructor would drop the result.
    const bool closed = key.CloseKey();
    return width && height && scale && closed;
}
