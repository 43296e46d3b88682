#include "platform/windows/qt/DialogWidget.h"

#include "platform/windows/Dialog.h"
#include "platform/windows/qt/OwnerDrawnControl.h"
#include "platform/windows/qt/WndAccess.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace
{
// The command Enter sends: the focused push button's, else the default button's, else IDOK.
int EnterCommand(CDialog& dialog, QObject* target)
{
    if (auto* button = qobject_cast<QPushButton*>(target))
    {
        if (button->property("peltoId").isValid())
            return button->property("peltoId").toInt();
    }
    for (const WndState::Control& entry : WndAccess::State(dialog).controls)
    {
        if (entry.control->kind == ControlKind::PushButton &&
            (entry.control->style & 0xF) == BS_DEFPUSHBUTTON)
            return entry.control->id;
    }
    return IDOK;
}

// Whether the control the key went to takes it before the dialog does (WM_GETDLGCODE).
bool ControlWantsKey(QObject* target, UINT key)
{
    auto* control = dynamic_cast<OwnerDrawnControl*>(target);
    return control != nullptr && control->Owner() != nullptr &&
           (control->Owner()->SendMessage(WM_GETDLGCODE, key) & DLGC_WANTMESSAGE) != 0;
}

// Whether the key is the accelerator of an item of the dialog's menu bar that can act now.
bool IsMenuAccelerator(CDialog& dialog, const QKeyEvent* event)
{
    const QWidget* bar = WndAccess::State(dialog).menuBar;
    if (bar == nullptr)
        return false;
    const QKeySequence pressed(event->keyCombination());
    for (const QAction* action : bar->findChildren<QAction*>())
    {
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed)
            return true;
    }
    return false;
}

UINT DialogKey(int key)
{
    switch (key)
    {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_F1:
            return VK_F1;
        default:
            return 0;
    }
}
} // namespace

DialogWidget::DialogWidget(CDialog* dialog, QWidget* owner, Qt::WindowFlags flags)
    : QDialog(owner, flags), m_dialog(dialog)
{
}

bool DialogWidget::HandleDialogKey(QObject* target, QKeyEvent* event)
{
    if (m_dialog == nullptr || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const UINT key = DialogKey(event->key());
    if (key == 0 || ControlWantsKey(target, key))
        return false;
    int command = IDCANCEL;
    if (key == VK_RETURN)
    {
        command = EnterCommand(*m_dialog, target);
        const WndState::Control* entry = WndAccess::FindControl(*m_dialog, command);
        if (entry != nullptr && !entry->widget->isEnabled())
            return true;
    }
    else if (key == VK_F1)
    {
        command = static_cast<int>(ID_HELP);
    }
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), BN_CLICKED), 0);
    return true;
}

void DialogWidget::keyPressEvent(QKeyEvent* event)
{
    // Skips QDialog's own handler, which would click a default button on Enter and reject the
    // dialog on Escape without asking the handlers.
    if (!HandleDialogKey(this, event))
        QWidget::keyPressEvent(event);
}

// The close box asks; the dialog's handlers decide (SC_CLOSE -> WM_CLOSE -> IDCANCEL).
void DialogWidget::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_dialog != nullptr)
        m_dialog->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool DialogWidget::IsModeless() const
{
    return m_dialog != nullptr && !WndAccess::State(*m_dialog).modal;
}

// A modeless window that its owner shows (the Setup window) opens beside the owner rather
// than over it: when it shows while the owner is up, or else when the owner shows.
void DialogWidget::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (IsModeless() && !m_placed && parentWidget() != nullptr && parentWidget()->isVisible())
        PlaceBeside(*parentWidget());
    for (QObject* child : children())
    {
        auto* owned = dynamic_cast<DialogWidget*>(child);
        if (owned != nullptr && owned->IsModeless() && !owned->m_placed && owned->isVisible())
            owned->PlaceBeside(*this);
    }
}

void DialogWidget::PlaceBeside(const QWidget& owner)
{
    m_placed = true;
    constexpr int kGap = 8;
    const QRect area = owner.screen()->availableGeometry();
    const QRect beside = owner.frameGeometry();
    const QSize size = frameGeometry().size();
    // QRect::right() is the last pixel inside, hence the + 1. An owner at x 100, 400 wide, gives
    // 499 + 1 + 8 = 508. A window 300 wide would end at 808; if the screen ends at 800, the left
    // side is tried, 100 - 8 - 300 = -208, and as that is off the screen too, the window goes
    // below.
    QPoint at(beside.right() + 1 + kGap, beside.top());
    if (at.x() + size.width() > area.right() + 1)
        at.setX(beside.left() - kGap - size.width());
    if (at.x() < area.left())
        at = QPoint(beside.left(), beside.bottom() + 1 + kGap);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow. A window wider than the screen area lines up with its left edge.
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    move(at);
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The original translates a menu's accelerators before the focused control sees the key:
    // an edit box does not take Ctrl+Z for its own undo while the menu's Undo can act.
    if (event->type() == QEvent::ShortcutOverride && m_dialog != nullptr &&
        IsMenuAccelerator(*m_dialog, static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::KeyPress)
        return HandleDialogKey(watched, static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
