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
// An edit box or static and a double as decimal text with a dot, whatever the locale;
// written in the fewest digits that read back as the same value ("-45", "-45.5").
// Reading fails with the message "Please enter a number." for text that is not an
// optionally signed decimal number, blanks around it allowed; the member keeps its value.
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
// An edit box or static and a text, unchanged.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// The radio group that starts at control nIDC (a WS_GROUP radio button) and runs to the
// next WS_GROUP control: value is the index of the checked button among the group's
// radio buttons, -1 when none is checked. Writing -1 unchecks them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// A check box and a bool: checked is true.
void DDX_Check(CDataExchange* pDX, int nIDC, bool& value);
// Called after the DDX_Text of the same field: when reading, a value outside min to max
// (both included) fails the exchange with "Please enter an integer between MIN and MAX."
// or "Please enter a number between MIN and MAX.", focusing that field. The member keeps
// the value read, so the caller reads it only after a successful exchange.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue);
// Binds `rControl` (e.g. a CComboBox member) to control nIDC once, in either direction;
// nothing else is exchanged. The binding ends when the dialog's window is destroyed.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
