// CPaintDC: the device context of a WM_PAINT handler, painting the window's client area.
#pragma once

#include "platform/windows/DC.h"

class CWnd;

class CPaintDC : public CDC
{
public:
    // Begins painting `pWnd`. Outside that window's WM_PAINT the context draws nothing.
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};
