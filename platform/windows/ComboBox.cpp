/*
 * Works on the QComboBox behind the window and keeps each item twice: as text for Qt to show, and
 * as the caller's bytes in the item data. GetLBText reads those bytes, so nothing is lost in a
 * conversion to and from Unicode.
 */
#include "platform/windows/ComboBox.h"

#include "platform/windows/qt/WidgetText.h"

#include <QComboBox>

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace
{
QComboBox* Box(const CWnd& wnd)
{
    return qobject_cast<QComboBox*>(wnd.GetWidget());
}
} // namespace

int CComboBox::AddString(LPCTSTR lpszString)
{
    QComboBox* box = Box(*this);
    if (box == nullptr)
        return CB_ERR;
    const QByteArray bytes(lpszString != nullptr ? lpszString : "");
    const QString text = ToQString(bytes.constData());
    int position = box->count();
    // With "Apple" and "pear" in a sorted box, "apple" passes its equal, stops before "pear" and
    // goes in at 1. A box without the property counts as unsorted.
    if ((box->property("peltoStyle").toUInt() & CBS_SORT) != 0)
    {
        position = 0;
        while (position < box->count() &&
               QString::compare(box->itemText(position), text, Qt::CaseInsensitive) <= 0)
            ++position;
    }
    // Qt selects the first item put into an empty box; the original selects nothing.
    const int selection = box->currentIndex();
    // Saved because clearing the selection also clears an editable box's field.
    const QString field = box->currentText();
    box->insertItem(position, text, bytes);
    if (selection == -1 && box->currentIndex() != -1)
    {
        box->setCurrentIndex(-1);
        if (box->isEditable())
            box->setEditText(field);
    }
    return position;
}

int CComboBox::GetCurSel() const
{
    QComboBox* box = Box(*this);
    return box != nullptr && box->currentIndex() >= 0 ? box->currentIndex() : CB_ERR;
}

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    QComboBox* box = Box(*this);
    if (box == nullptr || nIndex < 0 || nIndex >= box->count())
    {
        rString.Empty();
        return;
    }
    const QByteArray bytes = box->itemData(nIndex).toByteArray();
    rString = CString(bytes.constData(), static_cast<int>(bytes.size()));
}
