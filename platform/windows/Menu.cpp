/*
 * Keeps a menu as a list of items filled by AppendMenu, or, when m_bar is set, reaches the actions
 * of a menu bar. For a list, Find turns a command or position into the index that the text, state
 * and enabling calls share. For a bar, GetMenuState and EnableMenuItem look the action up by
 * object name and leave the list alone. TrackPopupMenu sends the chosen command back to a window
 * as a message.
 */
#include "platform/windows/Menu.h"

#include "platform/windows/Wnd.h"
#include "platform/windows/qt/WndAccess.h"

#include <QAction>
#include <QPoint>
#include <QWidget>

namespace
{
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR;
constexpr UINT kNoItem = static_cast<UINT>(-1);
constexpr UINT kGreyBits = MF_GRAYED | MF_DISABLED;

QAction* BarAction(QWidget* bar, UINT id)
{
    // The action is found by object name: command 101 needs a child called "id_101". Null when
    // there is none.
    return bar->findChild<QAction*>(QStringLiteral("id_%1").arg(id));
}
} // namespace

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    if ((nFlags & MF_POPUP) != 0)
        return FALSE;
    if ((nFlags & MF_SEPARATOR) != 0)
        m_items.push_back({nFlags & kStateBits, 0, CString()});
    else
        m_items.push_back({nFlags & kStateBits, static_cast<UINT>(nIDNewItem), lpszNewItem});
    return TRUE;
}

UINT CMenu::GetMenuItemCount() const
{
    return static_cast<UINT>(m_items.size());
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    if (nPos < 0 || nPos >= static_cast<int>(m_items.size()))
        return kNoItem;
    return m_items[static_cast<std::size_t>(nPos)].id;
}

int CMenu::Find(UINT nIDItem, UINT nFlags) const
{
    if ((nFlags & MF_BYPOSITION) != 0)
        return nIDItem < m_items.size() ? static_cast<int>(nIDItem) : -1;
    for (std::size_t index = 0; index < m_items.size(); ++index)
    {
        // A separator is stored with id 0, so without this test a search for command 0 could find
        // one.
        if ((m_items[index].flags & MF_SEPARATOR) == 0 && m_items[index].id == nIDItem)
            return static_cast<int>(index);
    }
    return -1;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    const int index = Find(nIDItem, nFlags);
    rString = index >= 0 ? m_items[static_cast<std::size_t>(index)].text : CString();
    return rString.GetLength();
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    if (m_bar != nullptr)
    {
        // A bar has no positions here, so a lookup by position ends as kNoItem.
        const QAction* action = (nFlags & MF_BYPOSITION) == 0 ? BarAction(m_bar, nID) : nullptr;
        return action == nullptr ? kNoItem : action->isEnabled() ? 0 : kGreyBits;
    }
    const int index = Find(nID, nFlags);
    return index >= 0 ? m_items[static_cast<std::size_t>(index)].flags : kNoItem;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    const UINT before = GetMenuState(nIDEnableItem, nEnable & MF_BYPOSITION);
    // Past this check the same lookup is known to succeed, so the results of BarAction and Find
    // are used below without a test.
    if (before == kNoItem)
        return kNoItem;
    if (m_bar != nullptr)
    {
        BarAction(m_bar, nIDEnableItem)->setEnabled((nEnable & kGreyBits) == 0);
        return before & kGreyBits;
    }
    Item& item = m_items[static_cast<std::size_t>(Find(nIDEnableItem, nEnable))];
    // Only the grey bits change: a checked, greyed item given MF_ENABLED keeps MF_CHECKED and
    // loses MF_GRAYED.
    item.flags = (item.flags & ~kGreyBits) | (nEnable & kGreyBits);
    return before & kGreyBits;
}

BOOL CMenu::TrackPopupMenu(UINT, int x, int y, CWnd* pWnd) const
{
    if (pWnd == nullptr || pWnd->GetWidget() == nullptr)
        return FALSE;
    // The high word 0 is the code of a menu command; the id travels in the low 16 bits.
    WndAccess::OpenPopup(*this, pWnd->GetWidget(), QPoint(x, y),
                         [pWnd](UINT id)
                         { pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), 0)); });
    return TRUE;
}
