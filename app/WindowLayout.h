// CWindowLayout: the recorder window's size, kept between runs, and where its take view and
// level meter stand as it grows: the take view takes what the window grew by, the level
// meter beside it its height, and the other controls stay at their template places.
#pragma once

#include "platform/core/Rect.h"

class CDeviceSettings;
class CWnd;

class CWindowLayout
{
public:
    CWindowLayout(CWnd& window, CWnd& takeView, CWnd& level, CDeviceSettings& settings);

    // Measures the template's layout, then gives the window its size as last kept, within
    // the screen. Once, before any resize.
    void Restore();
    // The window's size, kept for the next start.
    void Keep();
    // The window's client area is now cx by cy.
    void Resize(int cx, int cy);

private:
    CWnd& m_window;
    CWnd& m_takeView;
    CWnd& m_level;
    CDeviceSettings& m_settings;
    // The client area's, the take view's and the level meter's rectangles at the template's
    // size.
    CRect m_templateClient;
    CRect m_templateTakeView;
    CRect m_templateLevel;
};
