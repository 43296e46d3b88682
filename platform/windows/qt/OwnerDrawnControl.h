// The widget of a ControlKind::Custom control (platform-internal): it paints through the
// WM_PAINT of the CWnd bound to it, and draws nothing while none is; a left click and a
// request for its context menu reach that CWnd as WM_LBUTTONDOWN and WM_CONTEXTMENU.
#pragma once

#include "platform/windows/qt/Internal.h"

#include <QAccessible>
#include <QWidget>

class CWnd;

class OwnerDrawnControl : public QWidget
{
public:
    explicit OwnerDrawnControl(QWidget* parent);

    void Bind(CWnd* owner) { m_owner = owner; }
    // What assistive technology is told the control is; QAccessible::Client at first.
    void SetRole(QAccessible::Role role) { m_role = role; }
    QAccessible::Role Role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CWnd* m_owner = nullptr;
    QAccessible::Role m_role = QAccessible::Client;
};
