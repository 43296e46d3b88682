#include "res/PeltoResources.h"

#include "platform/core/WinDefs.h"
#include "res/EmbeddedImages.h"
#include "res/resource.h"

namespace
{
constexpr DWORD kPushButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefaultButton = BS_DEFPUSHBUTTON | WS_TABSTOP;

// The recorder window.
constexpr ControlTemplate kRecorderControls[] = {
    {IDOK, ControlKind::PushButton, "Save && Go", 71, 25, 50, 16, kDefaultButton},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 72, 42, 50, 16, kPushButton},
    {IDC_RECORD, ControlKind::PushButton, "&Record", 6, 24, 50, 14, kPushButton},
    {IDC_PLAY, ControlKind::PushButton, "Play", 6, 60, 50, 14, kPushButton},
    {IDC_STOP, ControlKind::PushButton, "&Stop", 6, 42, 50, 14, kPushButton},
    {IDC_STATIC, ControlKind::GroupBox, "Sample Options", 132, 7, 105, 73, BS_GROUPBOX},
    {IDC_MONO, ControlKind::RadioButton, "Mono", 145, 18, 33, 10, BS_AUTORADIOBUTTON | WS_GROUP},
    {IDC_STEREO, ControlKind::RadioButton, "Stereo", 145, 30, 37, 10, BS_AUTORADIOBUTTON},
    {IDC_STATIC, ControlKind::Static, "Max Seconds", 170, 52, 56, 8, SS_CENTER | WS_GROUP},
    {IDC_MAXSECONDS, ControlKind::Edit, nullptr, 144, 48, 26, 14,
     ES_CENTER | ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP},
    {IDC_START_ON_SOUND, ControlKind::CheckBox, "Start on sound", 145, 65, 70, 10,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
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
constexpr ControlTemplate kSetupControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 263, 22, 50, 14, kDefaultButton},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 263, 39, 50, 14, kPushButton},
    {IDC_INPUT_DEVICE, ControlKind::ComboBox, nullptr, 83, 23, 152, 38, kDeviceList},
    {IDC_OUTPUT_DEVICE, ControlKind::ComboBox, nullptr, 83, 64, 152, 36, kDeviceList},
    {IDC_STATIC, ControlKind::Static, "Input Device", 25, 25, 42, 8, SS_LEFT | WS_GROUP},
    {IDC_STATIC, ControlKind::Static, "Output Device", 25, 66, 47, 8, SS_LEFT | WS_GROUP},
};

// The Options window: what Record, Stop and the edits do beyond their plain steps.
constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
constexpr DWORD kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP;
constexpr ControlTemplate kOptionsControls[] = {
    {IDC_STATIC, ControlKind::GroupBox, "Recording", 7, 7, 166, 98, BS_GROUPBOX},
    {IDC_SHOW_INPUT_LEVEL, ControlKind::CheckBox, "Show the input level before recording", 14, 19,
     152, 10, kCheckBox},
    {IDC_STATIC, ControlKind::Static, "Start threshold (dBFS)", 14, 36, 96, 8, kLabel},
    {IDC_START_THRESHOLD, ControlKind::Edit, nullptr, 120, 34, 40, 14, kField},
    {IDC_STATIC, ControlKind::Static, "Pre-roll (ms)", 14, 54, 96, 8, kLabel},
    {IDC_PRE_ROLL, ControlKind::Edit, nullptr, 120, 52, 40, 14, kField},
    {IDC_STOP_AFTER_SILENCE, ControlKind::CheckBox, "Stop after silence", 14, 70, 100, 10,
     kCheckBox},
    {IDC_STATIC, ControlKind::Static, "Silence (seconds)", 24, 86, 86, 8, kLabel},
    {IDC_SILENCE_SECONDS, ControlKind::Edit, nullptr, 120, 84, 40, 14, kField},
    {IDC_STATIC, ControlKind::GroupBox, "Editing", 7, 112, 166, 123, BS_GROUPBOX},
    {IDC_STATIC, ControlKind::Static, "Trim threshold (dBFS)", 14, 126, 96, 8, kLabel},
    {IDC_TRIM_THRESHOLD, ControlKind::Edit, nullptr, 120, 124, 40, 14, kField},
    {IDC_STATIC, ControlKind::Static, "Head pad (ms)", 14, 144, 96, 8, kLabel},
    {IDC_HEAD_PAD, ControlKind::Edit, nullptr, 120, 142, 40, 14, kField},
    {IDC_STATIC, ControlKind::Static, "Tail pad (ms)", 14, 162, 96, 8, kLabel},
    {IDC_TAIL_PAD, ControlKind::Edit, nullptr, 120, 160, 40, 14, kField},
    {IDC_STATIC, ControlKind::Static, "Fade-in (ms)", 14, 180, 96, 8, kLabel},
    {IDC_FADE_IN, ControlKind::Edit, nullptr, 120, 178, 40, 14, kField},
    {IDC_STATIC, ControlKind::Static, "Fade-out (ms)", 14, 198, 96, 8, kLabel},
    {IDC_FADE_OUT, ControlKind::Edit, nullptr, 120, 196, 40, 14, kField},
    {IDC_STATIC, ControlKind::Static, "Normalise target (dBFS)", 14, 216, 96, 8, kLabel},
    {IDC_NORMALISE_TARGET, ControlKind::Edit, nullptr, 120, 214, 40, 14, kField},
    {IDOK, ControlKind::PushButton, "OK", 180, 7, 50, 14, kDefaultButton | WS_GROUP},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 180, 24, 50, 14, kPushButton},
};

constexpr DWORD kDialogFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "About Pelto", 0, 0, 250, 132, kDialogFrame, 0, 0, "MS Shell Dlg", 8,
     kAboutControls},
    {IDD_PELTO_DIALOG, "Pelto", 0, 0, 254, 165, kDialogFrame | WS_THICKFRAME | WS_VISIBLE,
     WS_EX_APPWINDOW, IDR_MENU, "MS Shell Dlg", 8, kRecorderControls},
    {IDD_SETUP, "Setup", 0, 0, 320, 116, kDialogFrame | DS_FIXEDSYS, 0, 0, "MS Shell Dlg", 8,
     kSetupControls},
    {IDD_OPTIONS, "Options", 0, 0, 237, 242, kDialogFrame | DS_FIXEDSYS, 0, 0, "MS Shell Dlg", 8,
     kOptionsControls},
};

constexpr MenuItemTemplate kFileItems[] = {
    {nullptr, 0, MF_SEPARATOR},
    {"Cancel", ID_FILE_CANCEL, MF_STRING},
};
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
    {"Setup", ID_TOOLS_SETUP, MF_STRING},
};
constexpr MenuItemTemplate kHelpItems[] = {
    {"About", ID_HELP_ABOUT, MF_STRING},
};
constexpr MenuPopupTemplate kMainMenuPopups[] = {
    {"File", MF_STRING, kFileItems},
    {"Edit", MF_STRING, kEditItems},
    {"Tools", MF_STRING, kToolsItems},
    {"Help", MF_STRING, kHelpItems},
};
constexpr MenuTemplate kMenus[] = {
    {IDR_MENU, kMainMenuPopups},
};

constexpr StringTemplate kStrings[] = {
    {IDS_ABOUTBOX, "&About Pelto..."},
};

constexpr ImageData kMainframeImages[] = {
    {mainframe16_png, sizeof mainframe16_png},
    {mainframe32_png, sizeof mainframe32_png},
    {mainframe48_png, sizeof mainframe48_png},
};
constexpr IconTemplate kIcons[] = {
    {IDR_MAINFRAME, kMainframeImages},
};

constexpr BitmapTemplate kBitmaps[] = {
    {IDB_ABOUT, {about_png, sizeof about_png}},
};

constexpr ResourceTable kResources = {kDialogs, kMenus, kStrings, kIcons, kBitmaps};
} // namespace

const ResourceTable& PeltoResources()
{
    return kResources;
}
