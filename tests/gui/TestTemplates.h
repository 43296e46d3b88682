// Dialog templates and a menu used only by the platform's own GUI tests.
#pragma once

#include "platform/core/ResourceTable.h"

// Buttons, a numeric edit box and a menu: the message map tests.
constexpr UINT kCommandsDialog = 9001;
constexpr int kAlphaButton = 9101;    // "&Alpha"
constexpr int kBetaButton = 9102;     // "Beta"
constexpr int kNumberEdit = 9103;     // after the static "&Number"
constexpr int kDisabledButton = 9104; // "Gamma", disabled
constexpr UINT kCommandsMenu = 9500;
constexpr UINT kFirstCommand = 9201;  // File > First
constexpr UINT kSecondCommand = 9202; // File > Second
constexpr UINT kHiddenCommand = 9203; // Off (disabled popup) > Hidden

// Every kind of exchanged control.
constexpr UINT kExchangeDialog = 9002;
constexpr int kIntegerEdit = 9301;
constexpr int kFirstRadio = 9302; // "One", "Two", "Three"
constexpr int kLabelStatic = 9305;
constexpr int kTextEdit = 9306;
constexpr int kSortedCombo = 9307;
constexpr int kUnsortedCombo = 9308;

// A hidden modeless window with a sorted drop-down list, and a visible one.
constexpr UINT kModelessDialog = 9003;
constexpr UINT kVisibleDialog = 9004;
constexpr int kModelessCombo = 9401;

// A visible window without controls, for painting.
constexpr UINT kEmptyDialog = 9006;

// A window with one control it draws itself, "&Picture", and a button after it.
constexpr UINT kDrawnDialog = 9007;
constexpr int kDrawnControl = 9601;

// A window with a control it draws itself that takes the focus and keys, "Strip", an edit
// box and a button after it, and a menu whose items carry accelerators.
constexpr UINT kKeyedDialog = 9008;
constexpr int kKeyedControl = 9602;
constexpr int kKeyedEdit = 9603;
constexpr UINT kKeyedMenu = 9501;
constexpr UINT kTrimCommand = 9204;    // Edit > Trim, Ctrl+T
constexpr UINT kSilenceCommand = 9205; // Edit > Silence, Ctrl+Shift+T
constexpr UINT kUndoCommand = 9206;    // Edit > Undo, Ctrl+Z

// The table to add with AfxAddResourceTable.
const ResourceTable& TestResources();
