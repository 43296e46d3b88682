// CComboBox: a combo box control, reached after DDX_Control has bound it. Item texts are
// kept byte for byte. In a CBS_DROPDOWN box the user can type into the field; typed text
// is not a selection, only picking an item (or SetCurSel) selects.
#pragma once

#include "platform/Wnd.h"

class CComboBox : public CWnd
{
    DECLARE_DYNAMIC(CComboBox)

public:
    // Adds an item: at the end, or for a CBS_SORT box at its place in case-insensitive
    // order (after equal items). Returns its index; CB_ERR when not bound. Does not
    // change the selection.
    int AddString(LPCTSTR lpszString);
    // The number of items; CB_ERR when not bound.
    int GetCount() const;
    // The selected item's index; CB_ERR when none is selected (or not bound).
    int GetCurSel() const;
    // Selects item nSelect and shows its text in the field; -1 clears the selection and
    // the field. Returns nSelect, CB_ERR for -1 or an index outside the list.
    int SetCurSel(int nSelect);
    // The text of item nIndex; the empty text for an index outside the list.
    void GetLBText(int nIndex, CString& rString) const;
};
