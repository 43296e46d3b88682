/*
 * Loads and saves two device names under one registry key, opened anew for each operation. A name
 * that cannot be read becomes "NONE".
 */
#include "setup/DeviceSettings.h"

#include "setup/RegistryKey.h"

namespace
{
constexpr const char* kSettingsKey = "SOFTWARE\\Pelto\\Setup";
constexpr const char* kUserSetup = "UserSetup";
constexpr const char* kInputDevice = "InputDevice";
constexpr const char* kOutputDevice = "OutputDevice";
constexpr const char* kNone = "NONE";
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
}

bool CDeviceSettings::SaveToRegistry()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    const bool input = key.WriteString(kUserSetup, kInputDevice, m_inputDevice);
    // Written even when the first write failed, so a save that returns false may still have stored
    // one of the names.
    const bool output = key.WriteString(kUserSetup, kOutputDevice, m_outputDevice);
    // Closing the last key is what makes the names durable.
    const bool closed = key.CloseKey();
    const bool saved = input && output && closed;
    m_saveStatus = saved ? ERROR_SUCCESS : key.GetLastStatus();
    // A failure that left no status behind gets a general one, so a false result is never paired
    // with ERROR_SUCCESS.
    if (!saved && m_saveStatus == ERROR_SUCCESS)
        m_saveStatus = ERROR_REGISTRY_IO_FAILED;
    m_saveTrouble = saved ? RegStoreTrouble{} : RegLastTrouble();
    return saved;
}
