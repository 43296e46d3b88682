/*
 * Ties a device context to a QPainter that exists only while a widget paints. A plain CDC has no
 * painter, so DrawIcon returns FALSE on it; CPaintDC supplies one during a paint event.
 */
#include "platform/DC.h"

#include "platform/IconHandle.h"
#include "platform/PaintDC.h"
#include "platform/WndState.h"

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

CPaintDC::CPaintDC(CWnd* pWnd)
{
    WndState& state = WndAccess::State(*pWnd);
    // The client area is preferred; a window without one is painted itself.
    QWidget* target = state.client != nullptr ? state.client.data() : state.widget.data();
    // A painter may only begin inside the widget's own paint event.
    if (state.painting && target != nullptr)
    {
        m_hDC->widget = target;
        m_hDC->painter = std::make_unique<QPainter>(target);
    }
}

CPaintDC::~CPaintDC()
{
    // Ends painting here, before the base destructor frees the HDC__.
    m_hDC->painter.reset();
}
