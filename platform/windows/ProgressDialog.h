// CProgressDialog: a modal window with a line of text, a progress bar and Cancel, for work that
// runs on another thread. Work that ends within a tenth of a second is simply waited for.
// Longer work runs the event loop: windows repaint and timers tick, while the owner is
// disabled, as a modal window's owner is, and no window of the program takes input but this
// one. It shows once the work has gone on for half a second, so that short work does not
// flash a window; until then the user's input waits for it.
#pragma once

#include "platform/core/String.h"
#include "platform/core/WinDefs.h"

#include <functional>

class CWnd;

class CProgressDialog
{
public:
    // What `poll` returns once the work has ended.
    static constexpr int kFinished = -1;

    // The caption is the application name; pParentWnd owns the window (nullptr: none).
    explicit CProgressDialog(LPCTSTR lpszText, CWnd* pParentWnd = nullptr);

    // Runs until `poll`, asked on this thread about every 50 ms, returns kFinished; until then
    // it returns how far the work is, in thousandths. Cancel, Escape and the close box call
    // `cancel` once; the window then stays, its button disabled, until the work has ended.
    // IDOK when the work ended without a Cancel, IDCANCEL otherwise.
    INT_PTR DoModal(const std::function<int()>& poll, const std::function<void()>& cancel);

private:
    CString m_text;
    CWnd* m_parent;
};
