#include "app/WindowLayout.h"

#include "platform/windows/Wnd.h"
#include "setup/DeviceSettings.h"

#include <algorithm>

CWindowLayout::CWindowLayout(CWnd& window, CWnd& takeView, CWnd& level, CDeviceSettings& settings)
    : m_window(window), m_takeView(takeView), m_level(level), m_settings(settings)
{
}

void CWindowLayout::Restore()
{
    // Measured before any resize: the window is still at its template's size.
    m_window.GetClientRect(&m_templateClient);
    m_takeView.GetWindowRect(&m_templateTakeView);
    m_window.ScreenToClient(&m_templateTakeView);
    m_level.GetWindowRect(&m_templateLevel);
    m_window.ScreenToClient(&m_templateLevel);
    const CSize kept = m_settings.GetWindowSize();
    if (kept.cx <= 0 || kept.cy <= 0)
        return;
    // Within the screen the window opens on, with its title bar.
    CRect area;
    m_window.GetWorkArea(&area);
    m_window.SetWindowPos(nullptr, 0, 0,
                          area.Width() > 0 ? std::min<int>(kept.cx, area.Width()) : kept.cx,
                          area.Height() > 0 ? std::min<int>(kept.cy, area.Height()) : kept.cy,
                          SWP_NOMOVE | SWP_NOZORDER);
}

void CWindowLayout::Keep()
{
    // The size it has shown normally: a maximised window opens at that size next time.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!m_window.GetWindowPlacement(&placement))
        return;
    const RECT& normal = placement.rcNormalPosition;
    m_settings.SetWindowSize(CSize(normal.right - normal.left, normal.bottom - normal.top));
    // A size that could not be kept costs the next start its layout, nothing more.
    m_settings.SaveLayoutToRegistry();
}

void CWindowLayout::Resize(int cx, int cy)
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
