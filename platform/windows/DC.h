// CDC: a device context for drawing into a window. Only valid while that window paints;
// otherwise drawing does nothing.
#pragma once

#include "platform/core/Size.h"
#include "platform/core/String.h"
#include "platform/core/WinDefs.h"
#include "platform/windows/Object.h"

#include <memory>

class CDC : public CObject
{
public:
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    ~CDC() override;

    HDC GetSafeHdc() const { return m_hDC.get(); }

    // Draws the icon's 32-pixel picture (SM_CXICON x SM_CYICON) with its top left at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);

    // Fills the rectangle at x, y of cx by cy pixels with the colour.
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);

    // Text in the window's font: the colour (black at first) and whether the cell behind it
    // is filled with the background colour first (OPAQUE, white; the first mode) or left
    // (TRANSPARENT). Each returns the setting it replaces.
    COLORREF SetTextColor(COLORREF color);
    int SetBkMode(int mode);
    // Draws the text with the top left of its cell at x, y.
    BOOL TextOut(int x, int y, const CString& text);
    // The width and height of the text's cell.
    CSize GetTextExtent(const CString& text) const;

protected:
    CDC();

    struct HDCDeleter
    {
        void operator()(HDC__* dc) const;
    };
    std::unique_ptr<HDC__, HDCDeleter> m_hDC;
};
