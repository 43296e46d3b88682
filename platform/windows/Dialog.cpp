/*
 * Builds a dialog template into a Qt window and runs it. DoModal and Create share the same path:
 * look up the template, clear leftovers of an earlier window, create the widgets, call
 * OnInitDialog. The modal flag they leave in WndState tells EndDialog whether to end a loop or
 * only hide the window. Button commands arrive through the message map at OnOK or OnCancel, and
 * both finish in EndDialog.
 */
#include "platform/windows/Dialog.h"

#include "platform/windows/WinApp.h"
#include "platform/windows/qt/DialogBuilder.h"
#include "platform/windows/qt/DialogWidget.h"
#include "platform/windows/qt/WndAccess.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace
{
void FocusFirstTabStop(CDialog& dialog)
{
    // Disabled controls are passed over, and the focus stays where it is when no control
    // qualifies.
    for (const WndState::Control& entry : WndAccess::State(dialog).controls)
    {
        if ((entry.control->style & WS_TABSTOP) != 0 && entry.widget->isEnabled())
        {
            entry.widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
} // namespace

CDialog::CDialog() : m_pParentWnd(nullptr), m_nIDTemplate(0) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd), m_nIDTemplate(nIDTemplate)
{
}

// A dialog object takes its window, and the window's controls, with it.
CDialog::~CDialog()
{
    WndAccess::DestroyWindow(*this);
}

INT_PTR CDialog::DoModal()
{
    const DialogTemplate* dialogTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    if (dialogTemplate == nullptr || GetWidget() != nullptr)
        return -1;
    // Clears what is left of a window destroyed with its owner.
    WndAccess::DestroyWindow(*this);
    QWidget* owner = WndAccess::OwnerWindow(m_pParentWnd, this);
    DialogWidget* window = CreateDialogWindow(*this, *dialogTemplate, owner);
    window->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    WndState& state = WndAccess::State(*this);
    // Set before OnInitDialog, because that handler may already call EndDialog. The -1 stands
    // until a result is stored.
    state.modal = true;
    state.ended = false;
    state.modalResult = -1;
    if (OnInitDialog())
        FocusFirstTabStop(*this);
    // If OnInitDialog ended the dialog, exec would open it again and wait for a second end.
    if (!state.ended)
        window->exec();
    const int result = state.modalResult;
    WndAccess::DestroyWindow(*this);
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    const DialogTemplate* dialogTemplate = AfxFindDialogTemplate(nIDTemplate);
    if (dialogTemplate == nullptr || GetWidget() != nullptr)
        return FALSE;
    WndAccess::DestroyWindow(*this);
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    CreateDialogWindow(*this, *dialogTemplate, WndAccess::OwnerWindow(pParentWnd, this));
    WndAccess::State(*this).modal = false;
    if (OnInitDialog())
        FocusFirstTabStop(*this);
    if ((dialogTemplate->style & WS_VISIBLE) != 0)
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    WndState& state = WndAccess::State(*this);
    if (state.widget == nullptr)
        return;
    if (!state.modal)
    {
        // The widget survives, so a later Create on this object returns FALSE; ShowWindow brings
        // the dialog back.
        state.widget->hide();
        return;
    }
    state.modalResult = nResult;
    // Result and flag are stored before done() lets exec return, since DoModal reads them and
    // ignores exec's value.
    state.ended = true;
    static_cast<QDialog*>(state.widget.data())->done(nResult);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode) ? TRUE : FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        // Sent as a command instead of calling OnCancel, so that a derived map entry for IDCANCEL
        // catches the close box too.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
