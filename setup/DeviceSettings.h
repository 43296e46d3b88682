// CDeviceSettings: the user's choice of input and output device, by name, kept in the
// registry between runs.
//
// Names are held and stored byte for byte; "NONE" is the name of a device never stored.
// The setters change memory only; nothing reaches the registry before SaveToRegistry.
#pragma once

#include "platform/core/String.h"
#include "platform/registry/Registry.h"

#include <utility>

class CDeviceSettings
{
public:
    // Starts with empty names and loads the stored ones.
    CDeviceSettings();
    virtual ~CDeviceSettings();

    void LoadFromRegistry();
    // Stores both names durably; false when that failed, with the reason in
    // GetSaveErrorText. The names in memory stay as they are either way.
    bool SaveToRegistry();
    // Why the last save failed, in words for the user.
    CString GetSaveErrorText() const;

    CString GetInputDevice() const { return m_inputDevice; }
    CString GetOutputDevice() const { return m_outputDevice; }
    void SetInputDevice(CString name) { m_inputDevice = std::move(name); }
    void SetOutputDevice(CString name) { m_outputDevice = std::move(name); }

private:
    CString m_inputDevice;
    CString m_outputDevice;
    LONG m_saveStatus = ERROR_SUCCESS;
};
