#include "platform/windows/PaintDC.h"

#include "platform/windows/qt/DCHandle.h"
#include "platform/windows/qt/WndAccess.h"

CPaintDC::CPaintDC(CWnd* pWnd)
{
    WndState& state = WndAccess::State(*pWnd);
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
    m_hDC->painter.reset();
}
