// CDC: a device context for drawing into a window. Only valid while that window paints;
// otherwise drawing does nothing.
#pragma once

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

protected:
    CDC();

    struct HDCDeleter
    {
        void operator()(HDC__* dc) const;
    };
    std::unique_ptr<HDC__, HDCDeleter> m_hDC;
};
