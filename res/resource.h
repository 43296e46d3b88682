// Resource and control ids of the recorder's dialogs, menu, strings and pictures.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_PELTO_DIALOG 102
#define IDD_SETUP 140

// Strings.
#define IDS_ABOUTBOX 101

// Menu 129 and its commands.
#define IDR_MENU 129
#define ID_FILE_CANCEL 132
#define ID_TOOLS_OPTIONS 134
#define ID_HELP_ABOUT 136

// The take view's context menu: the scale of its lanes.
#define ID_VIEW_LINEAR 32771
#define ID_VIEW_DECIBELS 32772

// The Edit menu's commands.
#define ID_EDIT_TRIM_TO_SELECTION 32773
#define ID_EDIT_TRIM_SILENCE 32774
#define ID_EDIT_NORMALISE 32775
#define ID_EDIT_UNDO 32776
#define ID_EDIT_REDO 32777

// Pictures.
#define IDR_MAINFRAME 134
#define IDB_ABOUT 139

// The system menu's About item.
#define IDM_ABOUTBOX 16

// Controls of the recorder window.
#define IDC_RECORD 1000
#define IDC_PLAY 1001
#define IDC_STOP 1005
#define IDC_MONO 1010
#define IDC_STEREO 1011
#define IDC_SAVE 1012
#define IDC_MAXSECONDS 1013
#define IDC_STATUS 1015
#define IDC_TAKEVIEW 1016
#define IDC_LEVEL 1017

// Controls of the Setup window.
#define IDC_INPUT_DEVICE 1009
#define IDC_OUTPUT_DEVICE 1010
