// CMenu: a list of menu items (text, command id, state). The system menu of a window is
// one; the window shows it when its menu is asked for (see CWnd::GetSystemMenu). A
// window's menu bar (CWnd::GetMenu) is another: it reaches the items of the bar's menus by
// command (GetMenuState, EnableMenuItem).
#pragma once

#include "platform/core/String.h"
#include "platform/core/WinDefs.h"
#include "platform/windows/Object.h"

#include <vector>

class CWnd;
class QWidget;

class CMenu : public CObject
{
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // MF_SEPARATOR (id and text ignored) or MF_STRING with a command id and text, either
    // optionally MF_GRAYED/MF_DISABLED, a string optionally MF_CHECKED. '&' in the text marks the
    // mnemonic.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);

    UINT GetMenuItemCount() const;
    // The command id at a position; 0 for a separator, (UINT)-1 outside the menu.
    UINT GetMenuItemID(int nPos) const;
    // The text of an item by command (MF_BYCOMMAND) or position (MF_BYPOSITION); returns
    // its length, 0 and an empty text when there is no such item.
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    // MF_SEPARATOR / MF_GRAYED / MF_DISABLED / MF_CHECKED bits of an item, (UINT)-1 when
    // there is none.
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // Greys an item (MF_GRAYED or MF_DISABLED) or enables it (MF_ENABLED), by command or
    // position; a greyed item of a menu bar takes no command, nor its accelerator. Returns
    // the item's MF_GRAYED / MF_DISABLED bits before, (UINT)-1 when there is no such item.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);

    // Opens the menu with its top left at x, y of the screen and returns at once; the item
    // the user then chooses sends its command to `pWnd` (WM_COMMAND). The flags are ignored
    // (TPM_LEFTALIGN). FALSE when `pWnd` has no window.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd) const;

private:
    struct Item
    {
        UINT flags;
        UINT id;
        CString text;
    };
    // The index of an item by command or position, -1 when there is none.
    int Find(UINT nIDItem, UINT nFlags) const;

    friend struct WndAccess;
    std::vector<Item> m_items;
    QWidget* m_bar = nullptr; // the menu bar whose items this is, nullptr for a list
};
