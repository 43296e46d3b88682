/*
 * Holds the program's dialogs, menus, strings, icon and bitmap as constant tables and hands them
 * out as one ResourceTable. Smaller tables feed larger ones: controls go into dialogs, items into
 * popups and popups into menus, so each array must be defined above its user. The tables last as
 * long as the process, which lets WndState keep plain pointers to templates.
 */
#include "res/PeltoResources.h"

#include "platform/core/WinDefs.h"
#include "res/EmbeddedImages.h"
#include "res/resource.h"

namespace
{
constexpr DWORD kPushButton = BS_PUSHBUTTON | WS_TABSTOP;
// EnterCommand finds the default button by this style and takes the first match, so a dialog
// should give it to one button only.
constexpr DWORD kDefaultButton = BS_DEFPUSHBUTTON | WS_TABSTOP;

// The recorder window.
constexpr ControlTemplate kRecorderControls[] = {
    {IDOK, ControlKind::PushButton, "Save && Go", 71, 25, 50, 16, kDefaultButton},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 72, 42, 50, 16, kPushButton},
    {IDC_RECORD, ControlKind::PushButton, "&Record", 6, 24, 50, 14, kPushButton},
    {IDC_PLAY, ControlKind::PushButton, "Play", 6, 60, 50, 14, kPushButton},
    {IDC_STOP, ControlKind::PushButton, "&Stop", 6, 42, 50, 14, kPushButton},
    {IDC_STATIC, ControlKind::GroupBox, "Sample Options", 132, 7, 105, 65, BS_GROUPBOX},
    {IDC_MONO, ControlKind::RadioButton, "Mono", 145, 18, 33, 10, BS_AUTORADIOBUTTON | WS_GROUP},
    {IDC_STEREO, ControlKind::RadioButton, "Stereo", 145, 30, 37, 10, BS_AUTORADIOBUTTON},
    {IDC_STATIC, ControlKind::Static, "Max Seconds", 170, 52, 56, 8, SS_CENTER | WS_GROUP},
    {IDC_MAXSECONDS, ControlKind::Edit, nullptr, 144, 48, 26, 14,
     ES_CENTER | ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP},
    {IDC_SAVE, ControlKind::PushButton, "Save", 71, 60, 50, 14, kPushButton},
    {IDC_STATUS, ControlKind::Static, "Static", 7, 86, 117, 12, SS_LEFT | SS_SUNKEN | WS_GROUP},
    {IDC_TAKEVIEW, ControlKind::Custom, "Take", 7, 102, 187, 58, WS_TABSTOP},
    {IDC_LEVEL, ControlKind::Custom, "Level", 197, 102, 50, 58, 0},
};

// The About box.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::Picture, nullptr, 199, 65, 44, 60, SS_BITMAP, IDB_ABOUT},
    {IDC_STATIC, ControlKind::Static, "Pelto Version 0.1 Beta", 12, 6, 119, 8,
     SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {IDOK, ControlKind::PushButton, "OK", 189, 6, 50, 16, kDefaultButton | WS_GROUP},
    {IDC_STATIC, ControlKind::Static,
     "Audio input and output through the PortAudio library; WAV files written with the "
     "LibSndFile library.",
     15, 91, 155, 26, SS_LEFT | WS_GROUP},
};

// The Setup window.
constexpr DWORD kDeviceList = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
// The four numbers are left, top, width and height in dialog units: OK runs from 263 to 313,
// inside the dialog's width of 320. The labels share IDC_STATIC, so a label that code must find
// needs an id of its own, as IDC_STATUS has in the recorder window.
constexpr ControlTemplate kSetupControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 263, 22, 50, 14, kDefaultButton},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 263, 39, 50, 14, kPushButton},
    {IDC_INPUT_DEVICE, ControlKind::ComboBox, nullptr, 83, 23, 152, 38, kDeviceList},
    {IDC_OUTPUT_DEVICE, ControlKind::ComboBox, nullptr, 83, 64, 152, 36, kDeviceList},
    {IDC_STATIC, ControlKind::Static, "Input Device", 25, 25, 42, 8, SS_LEFT | WS_GROUP},
    {IDC_STATIC, ControlKind::Static, "Output Device", 25, 66, 47, 8, SS_LEFT | WS_GROUP},
};

// DS_SETFONT goes with the font name and size that each dialog below gives.
constexpr DWORD kDialogFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// Sizes must enclose the controls: the recorder's level control ends at 197 + 50 = 247 across and
// 102 + 58 = 160 down, within 254 by 165. The field before the font name is the menu's id, 0 for
// none. Dialog units follow the font, so another font or size rescales the whole dialog.
constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "About Pelto", 0, 0, 250, 132, kDialogFrame, 0, 0, "MS Shell Dlg", 8,
     kAboutControls},
    {IDD_PELTO_DIALOG, "Pelto", 0, 0, 254, 165, kDialogFrame | WS_THICKFRAME | WS_VISIBLE,
     WS_EX_APPWINDOW, IDR_MENU, "MS Shell Dlg", 8, kRecorderControls},
    {IDD_SETUP, "Setup", 0, 0, 320, 116, kDialogFrame | DS_FIXEDSYS, 0, 0, "MS Shell Dlg", 8,
     kSetupControls},
};

// A separator takes up a position of its own: Cancel is at position 1, not 0.
constexpr MenuItemTemplate kFileItems[] = {
    {nullptr, 0, MF_SEPARATOR},
    {"Cancel", ID_FILE_CANCEL, MF_STRING},
};
// The text after the tab names the accelerator. IsMenuAccelerator compares the whole combination,
// so Ctrl+T and Ctrl+Shift+T stay distinct.
constexpr MenuItemTemplate kEditItems[] = {
    {"Trim to Selection\tCtrl+T", ID_EDIT_TRIM_TO_SELECTION, MF_STRING},
    {"Trim Silence\tCtrl+Shift+T", ID_EDIT_TRIM_SILENCE, MF_STRING},
    {"Normalise\tCtrl+Shift+N", ID_EDIT_NORMALISE, MF_STRING},
    {nullptr, 0, MF_SEPARATOR},
    {"Undo\tCtrl+Z", ID_EDIT_UNDO, MF_STRING},
    {"Redo\tCtrl+Shift+Z", ID_EDIT_REDO, MF_STRING},
};
constexpr MenuItemTemplate kToolsItems[] = {
    {"Options", ID_TOOLS_OPTIONS, MF_STRING},
};
constexpr MenuItemTemplate kHelpItems[] = {
    {"About", ID_HELP_ABOUT, MF_STRING},
};
// The flags here belong to the popup as a whole: Tools is grayed although its Options item carries
// no such flag.
constexpr MenuPopupTemplate kMainMenuPopups[] = {
    {"File", MF_STRING, kFileItems},
    {"Edit", MF_STRING, kEditItems},
    {"Tools", MF_GRAYED | MF_DISABLED, kToolsItems},
    {"Help", MF_STRING, kHelpItems},
};
constexpr MenuTemplate kMenus[] = {
    {IDR_MENU, kMainMenuPopups},
};

constexpr StringTemplate kStrings[] = {
    {IDS_ABOUTBOX, "&About Pelto..."},
};

// IconImage picks among these by size: with images of 16, 32 and 48 pixels, a request for 24 takes
// the 32 and one for 64 the 48. sizeof yields the byte count only while the data are arrays of
// known length, not pointers.
constexpr ImageData kMainframeImages[] = {
    {mainframe16_png, sizeof mainframe16_png},
    {mainframe32_png, sizeof mainframe32_png},
    {mainframe48_png, sizeof mainframe48_png},
};
constexpr IconTemplate kIcons[] = {
    {IDR_MAINFRAME, kMainframeImages},
};

// The About box's Picture control names this same id, so the two must change together.
constexpr BitmapTemplate kBitmaps[] = {
    {IDB_ABOUT, {about_png, sizeof about_png}},
};

// The members are filled by position, so this order must match ResourceTable's declaration.
constexpr ResourceTable kResources = {kDialogs, kMenus, kStrings, kIcons, kBitmaps};
} // namespace

const ResourceTable& PeltoResources()
{
    return kResources;
}
