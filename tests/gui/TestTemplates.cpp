/*
 * Builds a small resource table of dialogs and menus for the tests and registers it before main,
 * through the initialiser of the last constant. A dialog row refers to its control array and,
 * where it has a menu, names it by id; kMenus leads from that id to the popups and their items.
 * The tables are constexpr, so they are complete before any initialiser runs, and the arrays they
 * refer to last as long as the program.
 */
#include "tests/gui/TestTemplates.h"

#include "platform/core/WinDefs.h"

namespace
{
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kDropDown = CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP;

// Order matters: in a Windows dialog the mnemonic of a static moves the focus to the next control
// that can take it, so "&Number" stands right before its edit box.
constexpr ControlTemplate kCommandControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 10, 10, 50, 14, kDefault},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 10, 30, 50, 14, kButton},
    {kAlphaButton, ControlKind::PushButton, "&Alpha", 70, 10, 50, 14, kButton},
    {kBetaButton, ControlKind::PushButton, "Beta", 70, 30, 50, 14, kButton},
    {IDC_STATIC, ControlKind::Static, "&Number", 10, 52, 40, 8, SS_LEFT | WS_GROUP},
    {kNumberEdit, ControlKind::Edit, nullptr, 60, 50, 40, 14,
     ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {kDisabledButton, ControlKind::PushButton, "Gamma", 130, 10, 50, 14, kButton | WS_DISABLED},
};

// WS_GROUP on "One" opens the radio group and WS_GROUP on "Label" closes it. The three ids run on
// from kFirstRadio. The combo boxes seem to overlap, 40 + 60 being past 58, but the height counts
// the open list.
constexpr ControlTemplate kExchangeControls[] = {
    {kIntegerEdit, ControlKind::Edit, nullptr, 10, 10, 60, 14,
     ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {kFirstRadio, ControlKind::RadioButton, "One", 10, 30, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP},
    {kFirstRadio + 1, ControlKind::RadioButton, "Two", 10, 42, 40, 10, BS_AUTORADIOBUTTON},
    {kFirstRadio + 2, ControlKind::RadioButton, "Three", 10, 54, 40, 10, BS_AUTORADIOBUTTON},
    {kLabelStatic, ControlKind::Static, "Label", 80, 10, 60, 8, SS_LEFT | WS_GROUP},
    {kTextEdit, ControlKind::Edit, nullptr, 80, 22, 100, 14,
     ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {kSortedCombo, ControlKind::ComboBox, nullptr, 80, 40, 100, 60, kDropDown | CBS_SORT},
    {kUnsortedCombo, ControlKind::ComboBox, nullptr, 80, 58, 100, 60, kDropDown},
    {IDOK, ControlKind::PushButton, "OK", 140, 90, 50, 14, kDefault},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 80, 90, 50, 14, kButton},
};

// Used by two dialogs, kModelessDialog and kVisibleDialog, so a change here reaches both.
constexpr ControlTemplate kModelessControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 120, 10, 50, 14, kDefault},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 120, 30, 50, 14, kButton},
    {kModelessCombo, ControlKind::ComboBox, nullptr, 10, 10, 100, 40, kDropDown | CBS_SORT},
};

// Style 0 leaves the custom control out of the tab order, unlike the one in kKeyedControls.
constexpr ControlTemplate kDrawnControls[] = {
    {kDrawnControl, ControlKind::Custom, "&Picture", 10, 10, 120, 40, 0},
    {IDOK, ControlKind::PushButton, "OK", 140, 10, 50, 14, kDefault},
};

constexpr ControlTemplate kKeyedControls[] = {
    {kKeyedControl, ControlKind::Custom, "Strip", 10, 10, 120, 40, WS_TABSTOP},
    {kKeyedEdit, ControlKind::Edit, nullptr, 140, 30, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {IDOK, ControlKind::PushButton, "OK", 140, 10, 50, 14, kDefault},
};

// The menu id follows the extended style, and 0 there means no menu. Without WS_VISIBLE a dialog
// stays hidden until it is shown.
constexpr DialogTemplate kDialogs[] = {
    {kCommandsDialog, "Commands", 0, 0, 200, 80, kFrame, 0, kCommandsMenu, "MS Shell Dlg", 8,
     kCommandControls},
    {kExchangeDialog, "Exchange", 0, 0, 200, 110, kFrame, 0, 0, "MS Shell Dlg", 8,
     kExchangeControls},
    {kModelessDialog, "Modeless", 0, 0, 180, 60, kFrame, 0, 0, "MS Shell Dlg", 8,
     kModelessControls},
    {kVisibleDialog, "Visible", 0, 0, 180, 60, kFrame | WS_VISIBLE, 0, 0, "MS Shell Dlg", 8,
     kModelessControls},
    {kEmptyDialog, "Empty", 0, 0, 80, 40, kFrame | WS_VISIBLE, 0, 0, "MS Shell Dlg", 8, {}},
    {kDrawnDialog, "Drawn", 0, 0, 200, 60, kFrame | WS_VISIBLE, 0, 0, "MS Shell Dlg", 8,
     kDrawnControls},
    {kKeyedDialog, "Keyed", 0, 0, 200, 60, kFrame | WS_VISIBLE, 0, kKeyedMenu, "MS Shell Dlg", 8,
     kKeyedControls},
};

constexpr MenuItemTemplate kFileItems[] = {
    {"First", kFirstCommand, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"Second", kSecondCommand, MF_STRING},
};
// This item is not disabled itself; only its popup is, in kPopups.
constexpr MenuItemTemplate kOffItems[] = {
    {"Hidden", kHiddenCommand, MF_STRING},
};
constexpr MenuPopupTemplate kPopups[] = {
    {"File", MF_STRING, kFileItems},
    {"Off", MF_GRAYED | MF_DISABLED, kOffItems},
};
// The tab separates the caption from the shortcut text, as in Windows menus.
constexpr MenuItemTemplate kEditItems[] = {
    {"Trim\tCtrl+T", kTrimCommand, MF_STRING},
    {"Silence\tCtrl+Shift+T", kSilenceCommand, MF_STRING},
    {"Undo\tCtrl+Z", kUndoCommand, MF_STRING},
};
constexpr MenuPopupTemplate kKeyedPopups[] = {
    {"Edit", MF_STRING, kEditItems},
};
constexpr MenuTemplate kMenus[] = {{kCommandsMenu, kPopups}, {kKeyedMenu, kKeyedPopups}};

constexpr ResourceTable kResources = {kDialogs, kMenus, {}, {}, {}};
} // namespace

const ResourceTable& TestResources()
{
    return kResources;
}

// Linked straight into the test program, so this runs before main.
[[maybe_unused]] const bool kTestResourcesAdded = (AfxAddResourceTable(TestResources()), true);
