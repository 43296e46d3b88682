// Resources as data: dialog templates, menus, the string table, icons and bitmaps,
// addressed by number. The program's own resources live in res/; the entry point (or a
// test's main) hands each table to AfxAddResourceTable before any window is built, so
// nothing depends on static initialisation order.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <span>

enum class ControlKind
{
    PushButton,  // BS_PUSHBUTTON or BS_DEFPUSHBUTTON
    RadioButton, // BS_AUTORADIOBUTTON; a group runs from a WS_GROUP control to the next
    CheckBox,    // BS_AUTOCHECKBOX: checked and unchecked by a click, BN_CLICKED after
    GroupBox,    // a frame with a title; draws behind the controls that follow it
    Static,      // text: SS_LEFT/SS_CENTER/SS_RIGHT, SS_NOPREFIX, SS_SUNKEN
    Picture,     // SS_BITMAP showing bitmap `imageId`, scaled to the rectangle
    Edit,        // ES_NUMBER, ES_CENTER, ES_AUTOHSCROLL, WS_BORDER
    ComboBox,    // CBS_DROPDOWN (editable field) or CBS_DROPDOWNLIST, CBS_SORT
    Custom,      // a window the program draws itself: WM_PAINT and its timers go to the
                 // CWnd that DDX_Control binds to it; its caption is its accessible name;
                 // it takes no focus
};

// One control. Positions and sizes are dialog units from the top left of the client area.
// A combo box's height includes its drop-down list, as on the original platform; the
// field itself gets the toolkit's height.
struct ControlTemplate
{
    int id; // IDC_STATIC (-1) for controls nobody addresses
    ControlKind kind;
    const char* caption; // nullptr: none. '&' marks a mnemonic, "&&" is one '&'
    short x, y, cx, cy;
    DWORD style;      // WS_* and the kind's own style bits; WS_CHILD | WS_VISIBLE implied
    UINT imageId = 0; // Picture: the bitmap resource
};

struct DialogTemplate
{
    UINT id;
    const char* caption;
    short x, y, cx, cy;   // cx, cy: size of the client area in dialog units
    DWORD style;          // WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_VISIBLE, DS_MODALFRAME, ...
    DWORD exStyle;        // WS_EX_APPWINDOW: its own taskbar entry
    UINT menuId;          // 0: no menu bar
    const char* fontName; // "MS Shell Dlg" stands for the desktop's sans-serif font
    int pointSize;
    std::span<const ControlTemplate> controls; // creation order = tab order
};

struct MenuItemTemplate
{
    const char* caption; // nullptr with MF_SEPARATOR
    UINT id;
    UINT flags; // MF_SEPARATOR, MF_GRAYED, MF_DISABLED
};

struct MenuPopupTemplate
{
    const char* caption;
    UINT flags; // MF_GRAYED | MF_DISABLED: the popup cannot be opened
    std::span<const MenuItemTemplate> items;
};

struct MenuTemplate
{
    UINT id;
    std::span<const MenuPopupTemplate> popups;
};

struct StringTemplate
{
    UINT id;
    const char* text;
};

// An encoded picture (PNG) embedded in the program.
struct ImageData
{
    const unsigned char* bytes;
    std::size_t size;
};

struct IconTemplate
{
    UINT id;
    std::span<const ImageData> images; // one per size, e.g. 16, 32 and 48 pixels
};

struct BitmapTemplate
{
    UINT id;
    ImageData image;
};

struct ResourceTable
{
    std::span<const DialogTemplate> dialogs;
    std::span<const MenuTemplate> menus;
    std::span<const StringTemplate> strings;
    std::span<const IconTemplate> icons;
    std::span<const BitmapTemplate> bitmaps;
};

// Makes a table known. Tables are searched in the order they were added; the table must
// outlive every lookup (the tables are static data).
void AfxAddResourceTable(const ResourceTable& table);

// Lookups by number; nullptr when no known table has the resource.
const DialogTemplate* AfxFindDialogTemplate(UINT id);
const MenuTemplate* AfxFindMenuTemplate(UINT id);
const StringTemplate* AfxFindStringTemplate(UINT id);
const IconTemplate* AfxFindIconTemplate(UINT id);
const BitmapTemplate* AfxFindBitmapTemplate(UINT id);
