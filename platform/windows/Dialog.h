// CDialog: a dialog built from a dialog template (see platform/core/ResourceTable.h), modal
// (DoModal) or modeless (Create).
//
// Keyboard: Enter sends the command of the focused push button, or else of the default
// button (BS_DEFPUSHBUTTON, IDOK when there is none); Escape and the close box send
// IDCANCEL; Alt+letter presses the control with that mnemonic; Tab follows the
// template's order over WS_TABSTOP controls. IDOK and IDCANCEL go to OnOK and OnCancel
// unless the derived map has entries for them.
#pragma once

#include "platform/windows/Wnd.h"

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)

public:
    // For Create: no template yet.
    CDialog();
    CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window and its controls from the template, runs OnInitDialog and a
    // modal loop until EndDialog, then destroys the window. Returns EndDialog's result,
    // -1 when the template does not exist. Without a parent, the application's main
    // window (when it has a window) owns the dialog.
    virtual INT_PTR DoModal();

    // Creates a modeless window from template `nIDTemplate`, owned by `pParentWnd`'s
    // window, and runs OnInitDialog. It shows only when the template has WS_VISIBLE.
    // FALSE when the template does not exist or the window already exists.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Ends the modal loop with `nResult` once the current handler returns; a modeless
    // dialog is hidden and kept, with the state of its controls.
    void EndDialog(int nResult);

    // Called when the window and its controls exist and before the window shows. The base
    // writes the controls (UpdateData(FALSE)); returning TRUE puts the focus on the first
    // tab stop.
    virtual BOOL OnInitDialog();

protected:
    // UpdateData(TRUE), then EndDialog(IDOK) only when the exchange succeeded.
    virtual void OnOK();
    // EndDialog(IDCANCEL), without reading the controls.
    virtual void OnCancel();

    // Commands no entry of the dialog handles go on to the application object.
    BOOL OnCmdMsg(UINT nID, int nCode) override;
    // WM_CLOSE sends IDCANCEL, as a dialog's close box does.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

    // The window the dialog's window belongs to; nullptr: the application's main window.
    CWnd* m_pParentWnd;

private:
    friend struct WndAccess;
    UINT m_nIDTemplate;
};
