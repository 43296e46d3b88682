/*
 * Passes Qt's paint, mouse, key and context menu events to the bound CWnd as window messages, and
 * gives assistive technology the role stored in the widget. WndAccess::Attach binds the CWnd and
 * WndAccess::DestroyWindow unbinds it, so the widget can outlive it and the handlers that send
 * test m_owner first. Input that is not forwarded goes to QWidget's handler, which leaves it for
 * the parent widget.
 */
#include "platform/windows/qt/OwnerDrawnControl.h"

#include "platform/windows/qt/WndAccess.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace
{
LPARAM PointParam(const QPoint& point)
{
    // Keeps the low 16 bits of each coordinate, so a drag to x = -3 travels as 0xFFFD and the
    // receiver must read the halves as signed.
    return MAKELPARAM(static_cast<WORD>(point.x()), static_cast<WORD>(point.y()));
}

// The virtual key of a Qt key, 0 for a key the program's controls do not take.
UINT VirtualKey(int key)
{
    switch (key)
    {
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        default:
            return 0;
    }
}
} // namespace

namespace
{
// The accessible side of an owner-drawn control: a widget's, with the role its owner gave.
class OwnerDrawnAccessible : public QAccessibleWidget
{
public:
    explicit OwnerDrawnAccessible(OwnerDrawnControl* control) : QAccessibleWidget(control) {}

    QAccessible::Role role() const override
    {
        return static_cast<const OwnerDrawnControl*>(widget())->Role();
    }
};

QAccessibleInterface* OwnerDrawnInterface(const QString&, QObject* object)
{
    // Qt offers this factory objects of other classes too; nullptr leaves those to Qt's other
    // factories.
    auto* control = dynamic_cast<OwnerDrawnControl*>(object);
    return control != nullptr ? new OwnerDrawnAccessible(control) : nullptr;
}
} // namespace

OwnerDrawnControl::OwnerDrawnControl(QWidget* parent) : QWidget(parent)
{
    // A static local is initialised once, so only the first control built installs the factory.
    [[maybe_unused]] static const bool installed = []
    {
        QAccessible::installFactory(OwnerDrawnInterface);
        return true;
    }();
}

void OwnerDrawnControl::paintEvent(QPaintEvent*)
{
    if (m_owner == nullptr)
        return;
    WndState& state = WndAccess::State(*m_owner);
    state.painting = true;
    m_owner->SendMessage(WM_PAINT);
    state.painting = false;
}

void OwnerDrawnControl::SendMouse(UINT message, QMouseEvent* event)
{
    // buttons() is the state after the event, so WM_LBUTTONUP goes out without MK_LBUTTON; a drag
    // with Shift held sends MK_LBUTTON | MK_SHIFT.
    UINT keys = event->buttons().testFlag(Qt::LeftButton) ? MK_LBUTTON : 0;
    keys |= event->modifiers().testFlag(Qt::ShiftModifier) ? MK_SHIFT : 0;
    keys |= event->modifiers().testFlag(Qt::ControlModifier) ? MK_CONTROL : 0;
    m_owner->SendMessage(message, keys, PointParam(event->position().toPoint()));
}

void OwnerDrawnControl::mousePressEvent(QMouseEvent* event)
{
    if (m_owner == nullptr || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A click focuses a control that takes the focus, as the original's do.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    SendMouse(WM_LBUTTONDOWN, event);
}

void OwnerDrawnControl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_owner == nullptr || !event->buttons().testFlag(Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    SendMouse(WM_MOUSEMOVE, event);
}

void OwnerDrawnControl::mouseReleaseEvent(QMouseEvent* event)
{
    // Tests button(), the one that changed, because buttons() no longer holds the left button on
    // its release.
    if (m_owner == nullptr || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    SendMouse(WM_LBUTTONUP, event);
}

void OwnerDrawnControl::keyPressEvent(QKeyEvent* event)
{
    const UINT key = VirtualKey(event->key());
    if (m_owner == nullptr || key == 0)
        return QWidget::keyPressEvent(event);
    // The low word is a repeat count of 1: while a key is held, each repeat Qt delivers becomes
    // its own message.
    m_owner->SendMessage(WM_KEYDOWN, key, MAKELPARAM(1, 0));
}

void OwnerDrawnControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void OwnerDrawnControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void OwnerDrawnControl::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_owner == nullptr)
        return QWidget::contextMenuEvent(event);
    // The point is in screen coordinates here, unlike the mouse messages, whose points are
    // relative to the widget.
    m_owner->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_owner),
                         PointParam(event->globalPos()));
}
