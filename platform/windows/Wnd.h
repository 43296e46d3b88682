// CWnd: a window or a control, over a Qt widget. Messages reach it through WindowProc and
// its message map; what no entry handles gets the default processing (DefWindowProc).
//
// A CWnd exists before and after its window: dialogs create theirs in DoModal/Create and
// lose it when it is destroyed; a control object (CComboBox) is bound to a dialog's
// control by DDX_Control and loses the binding when the dialog's window goes.
#pragma once

#include "platform/core/Rect.h"
#include "platform/core/String.h"
#include "platform/core/WinDefs.h"
#include "platform/windows/CmdTarget.h"

#include <cstddef>
#include <memory>

class CDataExchange;
class CMenu;
class QWidget;
class WndState;

// GetWindowPlacement's answer.
struct WINDOWPLACEMENT
{
    UINT length;
    UINT flags;
    UINT showCmd;
    RECT rcNormalPosition;
};

class CWnd : public CCmdTarget
{
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A modal message box with the text only and no icon: one OK button (MB_OK), or Yes and
    // No (MB_YESNO). The caption is `lpszCaption`, or the application name when it is
    // nullptr. It is owned by this window when the window exists, and has no owner
    // otherwise. Returns IDOK, IDYES or IDNO.
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // SW_SHOW (shows and activates) or SW_HIDE. Returns whether the window was visible
    // before.
    BOOL ShowWindow(int nCmdShow);
    // Whether the window is minimised (the window manager minimises it; the program's
    // templates have no minimise box).
    BOOL IsIconic() const;

    // Runs DoDataExchange: TRUE moves the controls into the members (validating), FALSE
    // the members into the controls. Returns FALSE when an exchange failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Runs the message through WindowProc now and returns its result.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Runs the message through WindowProc once the event loop takes its next turn, if the
    // window still exists then. FALSE when the window does not exist.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Starts (or restarts) timer `nIDEvent`: every `nElapse` ms a WM_TIMER with wParam
    // nIDEvent arrives through the message map. The timer lives as long as the window.
    // Ticks that fall while a validation message of this window is open are dropped.
    // Returns nIDEvent, 0 when the window does not exist.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, std::nullptr_t lpfnTimer);
    // Stops timer `nIDEvent`; FALSE when it is not running.
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Has the window painted again (WM_PAINT) once the event loop takes its next turn.
    void Invalidate();

    // What assistive technology reads as the window's description. A change is announced to
    // it (the description-changed event), so that a reader that keeps the text reads it anew.
    // Sent once per change of the text, never for the same text again.
    void SetAccessibleDescription(LPCTSTR lpszDescription);
    // What assistive technology is told an owner-drawn control is: ROLE_SYSTEM_CLIENT (the
    // first) or ROLE_SYSTEM_GRAPHIC. Other windows keep their own.
    void SetAccessibleRole(DWORD role);

    // The window's system menu (nullptr without WS_SYSMENU or before the window exists):
    // Move and Close at first. Items appended to it show in the window's own menu, opened
    // by Alt+Space and by a right click on the window's background; choosing one sends
    // WM_SYSCOMMAND with its id. bRevert must be FALSE: nothing resets the menu.
    CMenu* GetSystemMenu(BOOL bRevert);

    // The control the program draws that has the keyboard focus; nullptr when the focus is
    // on another window or control, or on none.
    static CWnd* GetFocus();

    // The window's menu bar, from its template (nullptr without one or before the window
    // exists).
    CMenu* GetMenu();

    // The client area: left and top 0, right and bottom its size in pixels.
    void GetClientRect(LPRECT lpRect) const;
    // The window's rectangle in screen coordinates: a top-level window's without the frame
    // the window manager draws around it (which X11 does not tell), with its menu bar.
    void GetWindowRect(LPRECT lpRect) const;
    // Turns screen coordinates into this window's client coordinates.
    void ScreenToClient(LPRECT lpRect) const;
    // Places a control at x, y of its parent's client area with the size cx by cy; a
    // top-level window at x, y of the screen.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    // Moves (unless SWP_NOMOVE) and sizes (unless SWP_NOSIZE) the window as GetWindowRect
    // measures it; never below its minimum size. The z-order is left as it is (only
    // SWP_NOZORDER is known): pWndInsertAfter must be nullptr.
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // How a top-level window is shown (showCmd SW_SHOWNORMAL or SW_SHOWMAXIMIZED) and its
    // rectangle when shown normally, as GetWindowRect measures it, maximised or not.
    BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const;
    // The largest rectangle, as GetWindowRect measures it, that fits with its frame in the
    // work area of the screen the window is on: the frame the window manager draws, or a
    // title bar's height while that is not known yet (before the window is first shown).
    void GetWorkArea(LPRECT lpRect) const;

    // The Qt widget behind this window or control; nullptr while it has none. For tests
    // and the platform itself.
    QWidget* GetWidget() const;

protected:
    // Exchanges the members with the controls through DDX_* calls; the base does nothing.
    virtual void DoDataExchange(CDataExchange* pDX);

    // The window procedure: the message map (OnWndMsg) first, DefWindowProc otherwise.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // WM_COMMAND: OnCmdMsg with the id (low word) and the notification code (high word).
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The default processing of a message (see Default).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The default processing of the message being handled: WM_SYSCOMMAND SC_CLOSE closes
    // as the close box does (WM_CLOSE), SC_MOVE starts a move, SC_KEYMENU opens the system
    // menu; WM_SETICON sets the window's icon;
    // WM_ICONERASEBKGND fills the client area with the window's background; the others do
    // nothing. Returns 0 outside a message.
    LRESULT Default();

    // The handlers a derived map may name (ON_WM_...); each does the default processing.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    friend struct WndAccess;
    std::unique_ptr<WndState> m_state;
};
