// CDeviceSettings: the user's choice of input and output device, by name, kept in the
// registry between runs, and beside it how the recorder window was last laid out: its size
// and the scale of the take view's lanes.
//
// Names are held and stored byte for byte; "NONE" is the name of a device never stored. A
// size never stored, or stored as anything but two positive numbers, reads as 0 by 0 (the
// template's size). The setters change memory only; nothing reaches the registry before
// SaveToRegistry (the names) or SaveLayoutToRegistry (the size and the scale). All of it
// loads in one registry session (LoadFromRegistry), and once: where a window loads it in a
// session of its own, it starts unloaded, so that a busy store delays the start once.
#pragma once

#include "platform/core/Size.h"
#include "platform/core/String.h"
#include "platform/registry/Registry.h"

#include <utility>

class CDeviceSettings
{
public:
    enum class LaneScale
    {
        Linear,
        Decibels,
    };

    // Starts with empty names and loads the stored ones.
    CDeviceSettings();
    // Starts with empty names, no size and the linear scale, loading nothing.
    struct Unloaded
    {
    };
    explicit CDeviceSettings(Unloaded) {}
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

    // Stores the window's size and the lane scale durably; false when that failed.
    bool SaveLayoutToRegistry() const;
    CSize GetWindowSize() const { return m_windowSize; }
    void SetWindowSize(CSize size) { m_windowSize = size; }
    LaneScale GetLaneScale() const { return m_laneScale; }
    void SetLaneScale(LaneScale scale) { m_laneScale = scale; }

private:
    CString m_inputDevice;
    CString m_outputDevice;
    CSize m_windowSize;
    LaneScale m_laneScale = LaneScale::Linear;
    LONG m_saveStatus = ERROR_SUCCESS;
    RegStoreTrouble m_saveTrouble;
};
