/*
 * Keeps a menu as a flat list of items, each with state bits, an id and a text. Lookups by id or
 * position go through Find, and a miss comes back as kNoItem or an empty text.
 */
#include "platform/Menu.h"

namespace
{
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_SEPARATOR;
constexpr UINT kNoItem = static_cast<UINT>(-1);
} // namespace

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    if ((nFlags & MF_POPUP) != 0)
        return FALSE;
    // A separator gets id 0 and an empty text, whatever the caller passed.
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

const CMenu::Item* CMenu::Find(UINT nIDItem, UINT nFlags) const
{
    // The position is unsigned, so a negative one wraps to a huge number and fails this test.
    if ((nFlags & MF_BYPOSITION) != 0)
        return nIDItem < m_items.size() ? &m_items[nIDItem] : nullptr;
    for (const Item& item : m_items)
    {
        // Separators are skipped, or their id 0 would answer for a command 0. Among equal ids the
        // first wins.
        if ((item.flags & MF_SEPARATOR) == 0 && item.id == nIDItem)
            return &item;
    }
    return nullptr;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    const Item* item = Find(nIDItem, nFlags);
    rString = item != nullptr ? item->text : CString();
    return rString.GetLength();
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    const Item* item = Find(nID, nFlags);
    return item != nullptr ? item->flags : kNoItem;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    Item* item = const_cast<Item*>(Find(nIDEnableItem, nEnable));
    if (item == nullptr)
        return kNoItem;
    const UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    // nEnable carries both the lookup mode and the new state, so it is masked here. With neither
    // bit set, both are cleared and the item is enabled; MF_SEPARATOR survives.
    item->flags =
        (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

void CMenu::RemoveAll()
{
    m_items.clear();
}
