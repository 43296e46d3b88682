// CSetupDialog: the modeless Setup window in which the user picks the input and the
// output device by name.
//
// It is created hidden and never destroyed before its owner: OK and Cancel only hide it,
// so its lists and their selections stay for the next showing.
#pragma once

#include "platform/core/String.h"
#include "platform/windows/ComboBox.h"
#include "platform/windows/Dialog.h"

class CSetupOwner;

class CSetupDialog : public CDialog
{
    DECLARE_DYNAMIC(CSetupDialog)

public:
    explicit CSetupDialog(CWnd* pParent = nullptr);
    ~CSetupDialog() override;

    void SetOwnerDialog(CSetupOwner* owner);
    // The lists sort what they are given; both only make sense once the window exists.
    void AddInputDevice(CString name);
    void AddOutputDevice(CString name);

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedCancel();

    DECLARE_MESSAGE_MAP()

private:
    CComboBox m_inputDevices;
    CComboBox m_outputDevices;
    CSetupOwner* m_owner;
};
