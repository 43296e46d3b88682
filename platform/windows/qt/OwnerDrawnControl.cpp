/*
 * Answers a Qt paint event by sending WM_PAINT to the bound CWnd, whose state has `painting`
 * raised only meanwhile.
 */
#include "platform/windows/qt/OwnerDrawnControl.h"

#include "platform/windows/qt/WndAccess.h"

OwnerDrawnControl::OwnerDrawnControl(QWidget* parent) : QWidget(parent) {}

void OwnerDrawnControl::paintEvent(QPaintEvent*)
{
    if (m_owner == nullptr)
        return;
    WndState& state = WndAccess::State(*m_owner);
    state.painting = true;
    m_owner->SendMessage(WM_PAINT);
    state.painting = false;
}
