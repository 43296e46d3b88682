// The Qt side of a CWnd (platform-internal): the widget, the dialog's controls, timers,
// icons and the message being handled.
#pragma once

#include "platform/core/ResourceTable.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Wnd.h"
#include "platform/windows/qt/Internal.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class WndState
{
public:
    // A control of a dialog: its template entry and its widget.
    struct Control
    {
        const ControlTemplate* control;
        QPointer<QWidget> widget;
    };

    QPointer<QWidget> widget; // the window, or the control a CWnd is bound to
    bool ownsWidget = false;

    // Dialogs.
    QPointer<QWidget> client; // the client area, parent of the controls
    const DialogTemplate* dialogTemplate = nullptr;
    std::vector<Control> controls;
    bool modal = false;
    bool ended = false;
    int modalResult = -1;

    std::map<UINT_PTR, QPointer<QTimer>> timers;
    int validationMessagesOpen = 0; // timer ticks are dropped while > 0
    bool painting = false;          // inside WM_PAINT from the client area's paint event

    std::unique_ptr<CMenu> systemMenu;
    QPointer<QWidget> menuBar;   // a dialog's, from its template
    std::unique_ptr<CMenu> menu; // GetMenu's, over menuBar
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;

    struct Message
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    Message current{WM_NULL, 0, 0};
};
