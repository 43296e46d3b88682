// CRecorderDialog, continued: the commands of the menus and of the Sample Options' box, beside
// the window's buttons.
#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "app/RecorderDialog.h"
#include "platform/windows/DataExchange.h"
#include "res/resource.h"

void CRecorderDialog::OnToolsOptions()
{
    COptionsDialog options(m_options, this);
    if (options.DoModal() != IDOK)
        return;
    m_options = options.GetOptions();
}

void CRecorderDialog::OnToolsSetup()
{
    m_setupDialog.ShowWindow(SW_SHOW);
}

void CRecorderDialog::OnStartOnSound()
{
    // The box alone: a field being typed in is not read, nor refused, for a click here. A
    // choice the store did not keep is told, and holds until the window closes.
    CDataExchange box(this, TRUE);
    DDX_Check(&box, IDC_START_ON_SOUND, m_options.startOnSound);
    COptionsDialog::StoreStartOnSound(*this, m_options.startOnSound);
}

void CRecorderDialog::OnFileCancel()
{
    OnCancelButton();
}

void CRecorderDialog::OnHelpAbout()
{
    CAboutDialog dlgAbout;
    dlgAbout.DoModal();
}
