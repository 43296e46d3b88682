#include "platform/windows/qt/OwnerDrawnControl.h"

#include "platform/windows/qt/WndAccess.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMouseEvent>

namespace
{
LPARAM PointParam(const QPoint& point)
{
    return MAKELPARAM(static_cast<WORD>(point.x()), static_cast<WORD>(point.y()));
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
    auto* control = dynamic_cast<OwnerDrawnControl*>(object);
    return control != nullptr ? new OwnerDrawnAccessible(control) : nullptr;
}
} // namespace

OwnerDrawnControl::OwnerDrawnControl(QWidget* parent) : QWidget(parent)
{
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

void OwnerDrawnControl::mousePressEvent(QMouseEvent* event)
{
    if (m_owner == nullptr || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_owner->SendMessage(WM_LBUTTONDOWN, 0, PointParam(event->position().toPoint()));
}

void OwnerDrawnControl::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_owner == nullptr)
        return QWidget::contextMenuEvent(event);
    m_owner->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_owner),
                         PointParam(event->globalPos()));
}
