#include "app/WindowSize.h"

#include <algorithm>

void RestoreKeptWindowSize(CWnd& window, const CDeviceSettings& settings)
{
    const CSize kept = settings.GetWindowSize();
    if (kept.cx <= 0 || kept.cy <= 0)
        return;
    // Within the screen the window opens on, with its title bar.
    CRect area;
    window.GetWorkArea(&area);
    window.SetWindowPos(nullptr, 0, 0,
                        area.Width() > 0 ? std::min<int>(kept.cx, area.Width()) : kept.cx,
                        area.Height() > 0 ? std::min<int>(kept.cy, area.Height()) : kept.cy,
                        SWP_NOMOVE | SWP_NOZORDER);
}

void KeepWindowSize(CWnd& window, CDeviceSettings& settings)
{
    // The size it has shown normally: a maximised window opens at that size next time.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!window.GetWindowPlacement(&placement))
        return;
    const RECT& normal = placement.rcNormalPosition;
    settings.SetWindowSize(CSize(normal.right - normal.left, normal.bottom - normal.top));
    // A size that could not be kept costs the next start its layout, nothing more.
    settings.SaveLayoutToRegistry();
}
