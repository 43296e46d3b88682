// The window of a CDialog built from its dialog template (platform-internal): the Qt
// window, its menu bar, its client area and the controls, in dialog units converted with
// the dialog font's base units.
#pragma once

#include "platform/windows/qt/Internal.h"

class CDialog;
class DialogWidget;
class QWidget;
struct DialogTemplate;

// Builds `dialog`'s window and controls from `dialogTemplate`, owned by `owner` (nullptr:
// none), and records them in the dialog's state. The window is not shown.
DialogWidget* CreateDialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate,
                                 QWidget* owner);
