// Message maps: a static table per class binding messages and commands to handlers,
// chained to the base class's table. Write them as on the original platform:
//
//   class CMyDialog : public CDialog { ... DECLARE_MESSAGE_MAP() };
//
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       ON_WM_TIMER()
//       ON_BN_CLICKED(IDC_RECORD, &CMyDialog::OnRecord)
//       ON_COMMAND(ID_HELP_ABOUT, &CMyDialog::OnHelpAbout)
//   END_MESSAGE_MAP()
//
// The first matching entry wins, searching the class's own table first. Each entry calls
// its handler through a small function generated for that handler's signature, so a
// handler with the wrong signature does not compile.
#pragma once

#include "platform/core/Point.h"
#include "platform/core/WinDefs.h"

class CCmdTarget;
class CWnd;

using AFX_THUNK = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY
{
    UINT nMessage; // 0 ends the table
    UINT nCode;    // WM_COMMAND: the notification code (BN_CLICKED = menu command = 0)
    UINT nID;      // WM_COMMAND: the command or control id
    AFX_THUNK pfn;
};

struct AFX_MSGMAP
{
    const AFX_MSGMAP* (*pfnGetBaseMap)(); // nullptr for CCmdTarget's own table
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace afx_thunk
{
template <class C, auto F>
LRESULT Command(CCmdTarget* target, WPARAM, LPARAM)
{
    (static_cast<C*>(target)->*F)();
    return 0;
}

template <class C, auto F>
LRESULT SysCommand(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    (static_cast<C*>(target)->*F)(static_cast<UINT>(wParam), lParam);
    return 0;
}

template <class C, auto F>
LRESULT Timer(CCmdTarget* target, WPARAM wParam, LPARAM)
{
    (static_cast<C*>(target)->*F)(static_cast<UINT_PTR>(wParam));
    return 0;
}

template <class C, auto F>
LRESULT Size(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    (static_cast<C*>(target)->*F)(static_cast<UINT>(wParam), LOWORD(WPARAM(lParam)),
                                  HIWORD(WPARAM(lParam)));
    return 0;
}

template <class C, auto F>
LRESULT Point(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    const CPoint point(static_cast<short>(LOWORD(WPARAM(lParam))),
                       static_cast<short>(HIWORD(WPARAM(lParam))));
    (static_cast<C*>(target)->*F)(static_cast<UINT>(wParam), point);
    return 0;
}

template <class C, auto F>
LRESULT KeyDown(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    (static_cast<C*>(target)->*F)(static_cast<UINT>(wParam), LOWORD(WPARAM(lParam)),
                                  HIWORD(WPARAM(lParam)));
    return 0;
}

template <class C, auto F>
LRESULT ContextMenu(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    const CPoint point(static_cast<short>(LOWORD(WPARAM(lParam))),
                       static_cast<short>(HIWORD(WPARAM(lParam))));
    (static_cast<C*>(target)->*F)(reinterpret_cast<CWnd*>(wParam), point);
    return 0;
}

template <class C, auto F>
LRESULT Message(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    return (static_cast<C*>(target)->*F)(wParam, lParam);
}

template <class C, auto F>
LRESULT QueryDragIcon(CCmdTarget* target, WPARAM, LPARAM)
{
    const HCURSOR cursor = (static_cast<C*>(target)->*F)();
    return reinterpret_cast<LRESULT>(cursor);
}
} // namespace afx_thunk

// clang-format off
#define DECLARE_MESSAGE_MAP()                                                  \
protected:                                                                     \
    static const AFX_MSGMAP* GetThisMessageMap();                              \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const                          \
    {                                                                          \
        return GetThisMessageMap();                                            \
    }                                                                          \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                            \
    {                                                                          \
        using ThisClass [[maybe_unused]] = theClass;                           \
        using TheBaseClass = baseClass;                                        \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                      \
            {0, 0, 0, nullptr}                                                 \
        };                                                                     \
        static const AFX_MSGMAP messageMap = {                                 \
            &TheBaseClass::GetThisMessageMap, &messageEntries[0]};             \
        return &messageMap;                                                    \
    }
// clang-format on

// A command: a menu item, an accelerator, or a button (BN_CLICKED is the same code).
#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, 0, static_cast<UINT>(id), &afx_thunk::Command<ThisClass, memberFxn>},

#define ON_BN_CLICKED(id, memberFxn)                                                               \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &afx_thunk::Command<ThisClass, memberFxn>},

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                         \
    {WM_SYSCOMMAND, 0, 0, &afx_thunk::SysCommand<ThisClass, &ThisClass::OnSysCommand>},

// void OnPaint()
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &afx_thunk::Command<ThisClass, &ThisClass::OnPaint>},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0, &afx_thunk::QueryDragIcon<ThisClass, &ThisClass::OnQueryDragIcon>},

// LRESULT OnMyMessage(WPARAM wParam, LPARAM lParam), for a message of the program's own
// (WM_APP and above), or one whose answer is the handler's result (WM_GETDLGCODE).
#define ON_MESSAGE(message, memberFxn)                                                             \
    {static_cast<UINT>(message), 0, 0, &afx_thunk::Message<ThisClass, memberFxn>},

// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER() {WM_TIMER, 0, 0, &afx_thunk::Timer<ThisClass, &ThisClass::OnTimer>},

// void OnSize(UINT nType, int cx, int cy): the client area's new size.
#define ON_WM_SIZE() {WM_SIZE, 0, 0, &afx_thunk::Size<ThisClass, &ThisClass::OnSize>},

// void OnLButtonDown(UINT nFlags, CPoint point), the point in client coordinates.
#define ON_WM_LBUTTONDOWN()                                                                        \
    {WM_LBUTTONDOWN, 0, 0, &afx_thunk::Point<ThisClass, &ThisClass::OnLButtonDown>},

// void OnMouseMove(UINT nFlags, CPoint point), only while the left button is down;
// void OnLButtonUp(UINT nFlags, CPoint point). nFlags holds MK_LBUTTON, MK_SHIFT, MK_CONTROL.
#define ON_WM_MOUSEMOVE()                                                                          \
    {WM_MOUSEMOVE, 0, 0, &afx_thunk::Point<ThisClass, &ThisClass::OnMouseMove>},
#define ON_WM_LBUTTONUP()                                                                          \
    {WM_LBUTTONUP, 0, 0, &afx_thunk::Point<ThisClass, &ThisClass::OnLButtonUp>},

// void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags): nChar a VK_ key; the modifiers
// through GetKeyState.
#define ON_WM_KEYDOWN() {WM_KEYDOWN, 0, 0, &afx_thunk::KeyDown<ThisClass, &ThisClass::OnKeyDown>},

// void OnContextMenu(CWnd* pWnd, CPoint point): pWnd the window clicked, the point in screen
// coordinates.
#define ON_WM_CONTEXTMENU()                                                                        \
    {WM_CONTEXTMENU, 0, 0, &afx_thunk::ContextMenu<ThisClass, &ThisClass::OnContextMenu>},
