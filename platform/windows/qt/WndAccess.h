// The platform's one door to the protected and private parts of its window classes
// (platform-internal).
#pragma once

#include "platform/windows/DataExchange.h"
#include "platform/windows/qt/Internal.h"
#include "platform/windows/qt/WndState.h"

#include <functional>
#include <memory>

class QMenu;
class QPoint;
class QWidget;

struct WndAccess
{
    static WndState& State(CWnd& wnd) { return *wnd.m_state; }
    static const WndState& State(const CWnd& wnd) { return *wnd.m_state; }
    static void DoDataExchange(CWnd& wnd, CDataExchange* pDX) { wnd.DoDataExchange(pDX); }
    static int& LastControl(CDataExchange& dx) { return dx.m_idLastControl; }
    static BOOL& EditLastControl(CDataExchange& dx) { return dx.m_bEditLastControl; }

    // The control entry with the id in a dialog, nullptr when there is none.
    static WndState::Control* FindControl(const CWnd& dialog, int id);
    // Attaches `wnd` to a control of a dialog, without owning it.
    static void Attach(CWnd& wnd, QWidget* control);
    // Destroys the window of `wnd` and everything attached to it.
    static void DestroyWindow(CWnd& wnd);
    // A CMenu whose items are those of the menu bar `bar`.
    static std::unique_ptr<CMenu> MenuOver(QWidget* bar);
    // Opens the system menu stand-in at a global position.
    static void OpenSystemMenu(CWnd& wnd, const QPoint& globalPos);
    // Opens `menu` at a global position over `owner` and returns the popup, which deletes
    // itself once closed; `choose` gets the id of the item chosen.
    static QMenu* OpenPopup(const CMenu& menu, QWidget* owner, const QPoint& globalPos,
                            const std::function<void(UINT)>& choose);
    // The window that owns a dialog or message box of `parent`: its window, or else the
    // main window's (unless that is `self`), nullptr when there is none.
    static QWidget* OwnerWindow(CWnd* parent, const CWnd* self);
    // Shows a validation message of `dialog`, holding its timer ticks back meanwhile.
    static void ShowValidationMessage(CWnd& dialog, const char* text);
};
