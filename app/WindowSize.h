// The recorder window's size, kept in the settings store between starts.
#pragma once

#include "platform/windows/Wnd.h"
#include "setup/DeviceSettings.h"

// Gives `window` the size last kept in `settings`, within the work area of the screen it
// opens on; nothing when none was kept.
void RestoreKeptWindowSize(CWnd& window, const CDeviceSettings& settings);
// Keeps the size `window` has shown normally in `settings`, for the next start.
void KeepWindowSize(CWnd& window, CDeviceSettings& settings);
