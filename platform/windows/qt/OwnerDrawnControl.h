// The widget of a ControlKind::Custom control (platform-internal): it paints through the
// WM_PAINT of the CWnd bound to it, and draws nothing while none is; the left button
// (WM_LBUTTONDOWN, WM_MOUSEMOVE while it is down, WM_LBUTTONUP), the keys with a VK_ code
// (WM_KEYDOWN) and a request for its context menu (WM_CONTEXTMENU) reach that CWnd. It
// takes the focus when its template gives it WS_TABSTOP, and paints again as it gains or
// loses it.
#pragma once

#include "platform/core/WinDefs.h"
#include "platform/windows/qt/Internal.h"

#include <QAccessible>
#include <QWidget>

class CWnd;

class OwnerDrawnControl : public QWidget
{
public:
    explicit OwnerDrawnControl(QWidget* parent);

    void Bind(CWnd* owner) { m_owner = owner; }
    CWnd* Owner() const { return m_owner; }
    // What assistive technology is told the control is; QAccessible::Client at first.
    void SetRole(QAccessible::Role role) { m_role = role; }
    QAccessible::Role Role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A mouse message's point and keys.
    void SendMouse(UINT message, QMouseEvent* event);

    CWnd* m_owner = nullptr;
    QAccessible::Role m_role = QAccessible::Client;
};
