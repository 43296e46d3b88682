#include "platform/windows/DC.h"

#include "platform/windows/qt/DCHandle.h"
#include "platform/windows/qt/IconHandle.h"

void CDC::HDCDeleter::operator()(HDC__* dc) const
{
    delete dc;
}

CDC::CDC() : m_hDC(new HDC__) {}

CDC::~CDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (m_hDC->painter == nullptr || hIcon == nullptr)
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    m_hDC->painter->drawImage(QRect(x, y, cx, cy), IconImage(hIcon, cx));
    return TRUE;
}
