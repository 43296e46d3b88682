// Dialog data exchange: the DDX_* calls a DoDataExchange makes, moving values between a
// dialog's controls and its members in the direction of m_bSaveAndValidate.
//
// When an exchange fails, the failing DDX_* has told the user and put the focus on its
// control; the DDX_* calls after it do nothing and UpdateData returns FALSE.
#pragma once

#include "platform/core/String.h"
#include "platform/core/Types.h"

class CWnd;

class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    // Focuses the control last prepared (selecting an edit box's text) and fails the
    // exchange.
    void Fail();
    BOOL HasFailed() const { return m_bFailed; }

    BOOL m_bSaveAndValidate; // TRUE: controls -> members
    CWnd* m_pDlgWnd;         // the dialog whose controls are exchanged

private:
    friend struct WndAccess;
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
    BOOL m_bFailed = FALSE;
};

// An edit box or static and an int as decimal text. Reading fails with the message
// "Please enter an integer." (caption: the application name) for text that is not an
// optionally signed decimal integer within 32 bits, blanks around it allowed: empty
// text fails too. The member keeps its value on failure.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// An edit box or static and a text, unchanged.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// The radio group that starts at control nIDC (a WS_GROUP radio button) and runs to the
// next WS_GROUP control: value is the index of the checked button among the group's
// radio buttons, -1 when none is checked. Writing -1 unchecks them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// Binds `rControl` (e.g. a CComboBox member) to control nIDC once, in either direction;
// nothing else is exchanged. The binding ends when the dialog's window is destroyed.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
