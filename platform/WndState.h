// The Qt side of a CWnd (platform-internal): the widget, the dialog's controls, timers,
// icons and the message being handled. The small records that state is made of, and the
// platform's one door to the window classes' private parts (WndAccess), stand with it:
// they mean nothing apart.
#pragma once

#include "platform/DataExchange.h"
#include "platform/Menu.h"
#include "platform/Resources.h"
#include "platform/Wnd.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class CDialog;
class DialogWidget;

// A device context: a painter on a widget while that widget paints.
struct HDC__
{
    QPointer<QWidget> widget;
    std::unique_ptr<QPainter> painter;
};

struct ControlEntry
{
    const ControlTemplate* control;
    QPointer<QWidget> widget;
};

class WndState
{
public:
    QPointer<QWidget> widget; // the window, or the control a CWnd is bound to
    bool ownsWidget = false;

    // Dialogs.
    QPointer<QWidget> client; // the client area, parent of the controls
    const DialogTemplate* dialogTemplate = nullptr;
    std::vector<ControlEntry> controls;
    bool modal = false;
    bool ended = false;
    int modalResult = -1;

    std::map<UINT_PTR, QPointer<QTimer>> timers;
    int validationMessagesOpen = 0; // timer ticks are dropped while > 0
    bool painting = false;          // inside WM_PAINT from the client area's paint event

    std::unique_ptr<CMenu> systemMenu;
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

// The platform's access to the protected and private parts of its window classes.
struct WndAccess
{
    static WndState& State(CWnd& wnd) { return *wnd.m_state; }
    static const WndState& State(const CWnd& wnd) { return *wnd.m_state; }
    static void DoDataExchange(CWnd& wnd, CDataExchange* pDX) { wnd.DoDataExchange(pDX); }
    static int& LastControl(CDataExchange& dx) { return dx.m_idLastControl; }
    static BOOL& EditLastControl(CDataExchange& dx) { return dx.m_bEditLastControl; }

    // The control entry with the id in a dialog, nullptr when there is none.
    static ControlEntry* FindControl(const CWnd& dialog, int id);
    // Attaches `wnd` to a control of a dialog, without owning it.
    static void Attach(CWnd& wnd, QWidget* control);
    // Destroys the window of `wnd` and everything attached to it.
    static void DestroyWindow(CWnd& wnd);
    // Opens the system menu stand-in at a global position.
    static void OpenSystemMenu(CWnd& wnd, const QPoint& globalPos);
    // The window that owns a dialog or message box of `parent`: its window, or else the
    // main window's (unless that is `self`), nullptr when there is none.
    static QWidget* OwnerWindow(CWnd* parent, const CWnd* self);
    // Shows a validation message of `dialog`, holding its timer ticks back meanwhile.
    static void ShowValidationMessage(CWnd& dialog, const char* text);
};
