// CSetupOwner: the window that owns the Setup window and the device settings it edits.
//
// The recorder window is the one owner; naming it through this interface keeps the
// device setup below the application in the layering.
#pragma once

class CDeviceSettings;

class CSetupOwner
{
public:
    virtual CDeviceSettings& GetDeviceSettings() = 0;
    // The settings hold a new choice; the next stream is to use it.
    virtual void DeviceSettingsChanged() = 0;
    // The settings could not store a new choice: the owner tells the user why.
    virtual void DeviceSettingsNotSaved() = 0;

protected:
    ~CSetupOwner() = default;
};
