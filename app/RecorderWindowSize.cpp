// CRecorderDialog, continued: the window's size at start, and what its controls do when it
// changes.
#include "app/RecorderDialog.h"
#include "app/WindowSize.h"

#include <algorithm>

void CRecorderDialog::RestoreWindowSize()
{
    // Measured before any resize: the window is still at its template's size.
    GetClientRect(&m_templateClient);
    m_takeView.GetWindowRect(&m_templateTakeView);
    ScreenToClient(&m_templateTakeView);
    m_level.GetWindowRect(&m_templateLevel);
    ScreenToClient(&m_templateLevel);
    RestoreKeptWindowSize(*this, m_deviceSettings);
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
