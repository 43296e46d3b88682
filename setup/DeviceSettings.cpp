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

void CDeviceSettings::SaveToRegistry()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    key.WriteString(kUserSetup, kInputDevice, m_inputDevice);
    key.WriteString(kUserSetup, kOutputDevice, m_outputDevice);
}
