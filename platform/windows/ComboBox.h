// CComboBox: a combo box control, reached after DDX_Control has bound it. Item texts are
// kept byte for byte. In a CBS_DROPDOWN box the user can type into the field; typed text
// is not a selection, only picking an item selects.
#pragma once

#include "platform/windows/Wnd.h"

class CComboBox : public CWnd
{
    DECLARE_DYNAMIC(CComboBox)

public:
    // Adds an item: at the end, or for a CBS_SORT box at its place in case-insensitive
    // order (after equal items). Returns its index; CB_ERR when not bound. Does not
    // change the selection.
    int AddString(LPCTSTR lpszString);
    // The selected item's index; CB_ERR when none is selected (or not bound).
    int GetCurSel() const;
    // The text of item nIndex; the empty text for an index outside the list.
    void GetLBText(int nIndex, CString& rString) const;
};
