#include "app/RecorderApp.h"

#include "app/RecorderDialog.h"

BEGIN_MESSAGE_MAP(CRecorderApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CRecorderApp::InitInstance()
{
    // Qt needs neither the common controls nor a control container set up.
    CWinApp::InitInstance();

    CRecorderDialog dlg;
    m_pMainWnd = &dlg;
    dlg.TakeCommandLine(m_lpCmdLine);
    dlg.DoModal();

    // No message loop of the platform's own: the process ends with the window.
    return FALSE;
}
