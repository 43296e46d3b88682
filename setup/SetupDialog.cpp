#include "setup/SetupDialog.h"

#include "platform/windows/DataExchange.h"
#include "res/resource.h"
#include "setup/DeviceSettings.h"
#include "setup/SetupOwner.h"

namespace
{
// Only a picked item counts: text typed into the field is not a choice.
CString SelectedName(const CComboBox& list)
{
    CString name;
    const int selection = list.GetCurSel();
    if (selection != CB_ERR)
        list.GetLBText(selection, name);
    return name;
}
} // namespace

IMPLEMENT_DYNAMIC(CSetupDialog, CDialog)

CSetupDialog::CSetupDialog(CWnd* pParent)
    : CDialog(IDD_SETUP, pParent), m_owner(dynamic_cast<CSetupOwner*>(pParent))
{
}

CSetupDialog::~CSetupDialog() = default;

BEGIN_MESSAGE_MAP(CSetupDialog, CDialog)
ON_BN_CLICKED(IDOK, &CSetupDialog::OnBnClickedOk)
ON_BN_CLICKED(IDCANCEL, &CSetupDialog::OnBnClickedCancel)
END_MESSAGE_MAP()

void CSetupDialog::SetOwnerDialog(CSetupOwner* owner)
{
    m_owner = owner;
}

void CSetupDialog::AddInputDevice(CString name)
{
    m_inputDevices.AddString(name);
}

void CSetupDialog::AddOutputDevice(CString name)
{
    m_outputDevices.AddString(name);
}

void CSetupDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_INPUT_DEVICE, m_inputDevices);
    DDX_Control(pDX, IDC_OUTPUT_DEVICE, m_outputDevices);
}

void CSetupDialog::OnBnClickedOk()
{
    if (m_owner != nullptr)
    {
        CDeviceSettings& settings = m_owner->GetDeviceSettings();
        const CString input = settings.GetInputDevice();
        const CString output = settings.GetOutputDevice();
        settings.SetInputDevice(SelectedName(m_inputDevices));
        settings.SetOutputDevice(SelectedName(m_outputDevices));
        // A choice that was not stored is told, and the window stays for another try or
        // Cancel, which then leaves everything as it was.
        if (!settings.SaveToRegistry())
        {
            settings.SetInputDevice(input);
            settings.SetOutputDevice(output);
            m_owner->DeviceSettingsNotSaved();
            return;
        }
        m_owner->DeviceSettingsChanged();
    }
    CDialog::OnOK();
}

void CSetupDialog::OnBnClickedCancel()
{
    CDialog::OnCancel();
}
