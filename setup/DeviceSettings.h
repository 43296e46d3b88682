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
    // Stores both names durably; false when that failed, with the reason in GetSaveStatus
    // and GetSaveTrouble. The names in memory stay as they are either way.
    bool SaveToRegistry();
    // The registry's status behind the last failed save, ERROR_SUCCESS after a save that
    // worked, and what lay behind it.
    LONG GetSaveStatus() const { return m_saveStatus; }
    const RegStoreTrouble& GetSaveTrouble() const { return m_saveTrouble; }

    CString GetInputDevice() const { return m_inputDevice; }
    CString GetOutputDevice() const { return m_outputDevice; }
    void SetInputDevice(CString name) { m_inputDevice = std::move(name); }
    void SetOutputDevice(CString name) { m_outputDevice = std::move(name); }

private:
    CString m_inputDevice;
    CString m_outputDevice;
    LONG m_saveStatus = ERROR_SUCCESS;
    RegStoreTrouble m_saveTrouble;
};
