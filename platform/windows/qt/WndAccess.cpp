/*
 * Works on the private state of CWnd and CMenu for the Qt layer: it looks up and binds dialog
 * controls, tears windows down, and opens popup menus and validation messages. What Attach binds,
 * DestroyWindow releases, and ownsWidget decides whether the widget is deleted or left to its
 * dialog. The QPointers in WndState turn null when Qt deletes a widget first, hence the null
 * tests.
 */
#include "platform/windows/qt/WndAccess.h"

#include "platform/windows/WinApp.h"
#include "platform/windows/qt/ClientArea.h"
#include "platform/windows/qt/DialogWidget.h"
#include "platform/windows/qt/OwnerDrawnControl.h"
#include "platform/windows/qt/WidgetText.h"

#include <QMenu>

// Returns the first live match, so an id used twice, such as IDC_STATIC, reaches one control only.
// The pointer goes into the controls vector and is dead once DestroyWindow clears it.
WndState::Control* WndAccess::FindControl(const CWnd& dialog, int id)
{
    for (WndState::Control& entry : dialog.m_state->controls)
    {
        if (entry.control->id == id && entry.widget != nullptr)
            return &entry;
    }
    return nullptr;
}

void WndAccess::Attach(CWnd& wnd, QWidget* control)
{
    WndState& state = State(wnd);
    state.widget = control;
    state.ownsWidget = false;
    if (auto* drawn = dynamic_cast<OwnerDrawnControl*>(control))
        drawn->Bind(&wnd);
}

// Menus and timers go before the window, and whatever could still send messages to `wnd` is
// detached before the delete. The modal, ended and modalResult fields keep their values.
void WndAccess::DestroyWindow(CWnd& wnd)
{
    WndState& state = State(wnd);
    // A timer Qt has already deleted reads as null here, and deleting null does nothing.
    for (auto& [id, timer] : state.timers)
        delete timer.data();
    state.timers.clear();
    state.controls.clear();
    state.systemMenu.reset();
    state.menu.reset();
    state.bigIcon = nullptr;
    state.smallIcon = nullptr;
    if (auto* client = dynamic_cast<ClientArea*>(state.client.data()))
        client->Detach();
    if (auto* drawn = dynamic_cast<OwnerDrawnControl*>(state.widget.data());
        !state.ownsWidget && drawn)
        drawn->Bind(nullptr);
    if (state.ownsWidget && state.widget != nullptr)
    {
        // Once detached, the window sends its CDialog nothing more while it and its children are
        // destroyed.
        if (auto* window = dynamic_cast<DialogWidget*>(state.widget.data()))
            window->Detach();
        delete state.widget.data();
    }
    state.widget = nullptr;
    state.client = nullptr;
    state.ownsWidget = false;
    state.dialogTemplate = nullptr;
}

std::unique_ptr<CMenu> WndAccess::MenuOver(QWidget* bar)
{
    auto menu = std::make_unique<CMenu>();
    menu->m_bar = bar;
    return menu;
}

void WndAccess::OpenSystemMenu(CWnd& wnd, const QPoint& globalPos)
{
    CMenu* menu = wnd.GetSystemMenu(FALSE);
    QWidget* window = wnd.GetWidget();
    if (menu == nullptr || window == nullptr)
        return;
    QMenu* popup = OpenPopup(*menu, window, globalPos,
                             [&wnd](UINT id) { wnd.SendMessage(WM_SYSCOMMAND, id, 0); });
    popup->setObjectName(QStringLiteral("systemMenu"));
}

QMenu* WndAccess::OpenPopup(const CMenu& menu, QWidget* owner, const QPoint& globalPos,
                            const std::function<void(UINT)>& choose)
{
    auto* popup = new QMenu(owner);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    for (UINT position = 0; position < menu.GetMenuItemCount(); ++position)
    {
        const UINT itemState = menu.GetMenuState(position, MF_BYPOSITION);
        if ((itemState & MF_SEPARATOR) != 0)
        {
            popup->addSeparator();
            continue;
        }
        CString text;
        menu.GetMenuString(position, text, MF_BYPOSITION);
        QAction* action = popup->addAction(ToQString(text));
        action->setEnabled((itemState & (MF_GRAYED | MF_DISABLED)) == 0);
        // Qt shows a check mark only on a checkable action.
        if ((itemState & MF_CHECKED) != 0)
        {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const UINT id = menu.GetMenuItemID(static_cast<int>(position));
        // `choose` and `id` are copied because the popup outlives this call; with `owner` as
        // context, the connection ends when that widget is destroyed.
        QObject::connect(action, &QAction::triggered, owner, [choose, id] { choose(id); });
    }
    popup->popup(globalPos);
    return popup;
}

// The test against `self` keeps the main window from becoming its own owner; window() climbs from
// a control to its top-level window.
QWidget* WndAccess::OwnerWindow(CWnd* parent, const CWnd* self)
{
    CWnd* owner = parent != nullptr ? parent : AfxGetMainWnd();
    if (owner == nullptr || owner == self || owner->GetWidget() == nullptr)
        return nullptr;
    return owner->GetWidget()->window();
}

void WndAccess::ShowValidationMessage(CWnd& dialog, const char* text)
{
    WndState& state = State(dialog);
    // A count rather than a flag, so with nested messages (0, 1, 2, 1, 0) ticks stay held until
    // the outermost closes.
    ++state.validationMessagesOpen;
    ShowMessageBox(dialog.GetWidget(), text, AfxGetAppName());
    --state.validationMessagesOpen;
}
