// Texts between the program's 8-bit strings and Qt widgets (platform-internal).
//
// A text set through SetWidgetText reads back byte for byte as long as the widget still
// shows it; text the user changed is read in the system code page (UTF-8).
#pragma once

#include "platform/core/String.h"
#include "platform/windows/qt/Internal.h"

#include <QString>

class QWidget;

QString ToQString(const char* bytes);
CString ToCString(const QString& text);

// "&&" -> "&", "&x" -> "x": a caption as it reads without its mnemonic mark.
QString StripMnemonics(const QString& caption);

// The caption of a window, or the text of a button, group box, static, edit box or the
// field of a combo box.
void SetWidgetText(QWidget* widget, const char* bytes);
CString WidgetText(const QWidget* widget);

// The message boxes of the platform: text only, no icon, one OK button or (MB_YESNO) Yes
// and No, which Escape and the close box do not answer. Modal to `owner`'s window when
// given, to the whole application otherwise. Returns IDOK, IDYES or IDNO.
int ShowMessageBox(QWidget* owner, const char* text, const char* caption, unsigned type = 0);
