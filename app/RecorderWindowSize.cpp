// CRecorderDialog, continued: the window's size, kept between starts, and what its controls
// do when it changes.
#include "app/RecorderDialog.h"

#include <algorithm>

void CRecorderDialog::RestoreWindowSize()
{
    // Measured before any resize: the window is still at its template's size.
    GetClientRect(&m_templateClient);
    m_takeView.GetWindowRect(&m_templateTakeView);
    ScreenToClient(&m_templateTakeView);
    m_level.GetWindowRect(&m_templateLevel);
    ScreenToClient(&m_templateLevel);
    const CSize kept = m_deviceSettings.GetWindowSize();
    if (kept.cx <= 0 || kept.cy <= 0)
        return;
    // Within the screen the window opens on, with its title bar.
    CRect area;
    GetWorkArea(&area);
    SetWindowPos(nullptr, 0, 0, area.Width() > 0 ? std::min<int>(kept.cx, area.Width()) : kept.cx,
                 area.Height() > 0 ? std::min<int>(kept.cy, area.Height()) : kept.cy,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CRecorderDialog::KeepWindowSize()
{
    // The size it has shown normally: a maximised window opens at that size next time.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(&placement))
        return;
    const RECT& normal = placement.rcNormalPosition;
    m_deviceSettings.SetWindowSize(CSize(normal.right - normal.left, normal.bottom - normal.top));
    // A size that could not be kept costs the next start its layout, nothing more.
    m_deviceSettings.SaveLayoutToRegistry();
}

void CRecorderDialog::OnSize(UINT, int cx, int cy)
{
    if (m_templateTakeView.Width() <= 0)
        return;
    const int addedWidth = std::max(0, cx - m_templateClient.Width());
    const int addedHeight = std::max(0, cy - m_templateClient.Height());
    m_takeView.MoveWindow(m_templateTakeView.left, m_templateTakeView.top,
                          m_templateTakeView.Width() + addedWidth,
                          m_templateTakeView.Height() + addedHeight);
    m_level.MoveWindow(m_templateLevel.left + addedWidth, m_templateLevel.top,
                       m_templateLevel.Width(), m_templateLevel.Height() + addedHeight);
}
