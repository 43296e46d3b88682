/*
 * Carries out window operations on the Qt widget held in WndState and runs messages along one
 * path. SendMessage records the message and calls WindowProc, which tries OnWndMsg and then falls
 * back to DefWindowProc; WM_COMMAND branches off through OnCommand to OnCmdMsg. Posted messages
 * and timer ticks enter at the same SendMessage. A handler can call Default, which hands the
 * recorded message to DefWindowProc. The widget pointer is null while no window exists, so the
 * geometry and timer methods test it first.
 */
#include "platform/windows/Wnd.h"

#include "platform/windows/DataExchange.h"
#include "platform/windows/WinApp.h"
#include "platform/windows/qt/DCHandle.h"
#include "platform/windows/qt/IconHandle.h"
#include "platform/windows/qt/OwnerDrawnControl.h"
#include "platform/windows/qt/WidgetText.h"
#include "platform/windows/qt/WndAccess.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWindow>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace
{
// The entries GetSystemMenu starts with. Their ids are the SC_ values DefWindowProc switches on,
// so a choice sent as WM_SYSCOMMAND is carried out there.
void FillStandardSystemMenu(CMenu& menu)
{
    menu.AppendMenu(MF_STRING, SC_MOVE, "&Move");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
}
} // namespace

CWnd::CWnd() : m_state(std::make_unique<WndState>()) {}

CWnd::~CWnd()
{
    // m_state is still alive here, as members go after the destructor's body. The derived parts
    // are already gone, so virtual calls made from here on reach CWnd's own versions.
    WndAccess::DestroyWindow(*this);
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    return ShowMessageBox(m_state->widget, lpszText,
                          lpszCaption != nullptr ? lpszCaption : AfxGetAppName(), nType);
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    QWidget* widget = m_state->widget;
    if (widget == nullptr)
        return FALSE;
    // Read before anything changes, as it is the return value. A control inside a hidden window
    // counts as not visible.
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE)
    {
        widget->hide();
        return wasVisible;
    }
    widget->show();
    // Only a top-level window is brought to the front and activated; showing a control leaves the
    // stacking order and the active window alone.
    if (widget->isWindow())
    {
        widget->raise();
        widget->activateWindow();
    }
    return wasVisible;
}

BOOL CWnd::IsIconic() const
{
    // window() is the enclosing top-level widget, so a control answers for the window it sits in.
    return m_state->widget != nullptr && m_state->widget->window()->isMinimized() ? TRUE : FALSE;
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    // DoDataExchange returns nothing; a failure is recorded in the exchange object and read from
    // there.
    return exchange.HasFailed() ? FALSE : TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers may send further messages, so the outer one is kept on this call's stack and put
    // back afterwards. While SC_CLOSE is handled, for instance, WM_CLOSE becomes current, and then
    // WM_SYSCOMMAND is again. Without this, a later Default in the outer handler would process the
    // wrong message. The object must outlive the call, since m_state is used after WindowProc.
    const WndState::Message outer = m_state->current;
    m_state->current = {message, wParam, lParam};
    const LRESULT result = WindowProc(message, wParam, lParam);
    m_state->current = outer;
    return result;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = m_state->widget;
    if (widget == nullptr)
        return FALSE;
    // The widget is the context of the queued call: Qt drops the call when the widget is destroyed
    // first. The arguments are copied, so whatever a pointer in lParam refers to must last until
    // delivery.
    QMetaObject::invokeMethod(
        widget, [this, message, wParam, lParam] { SendMessage(message, wParam, lParam); },
        Qt::QueuedConnection);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, std::nullptr_t)
{
    QWidget* widget = m_state->widget;
    if (widget == nullptr)
        return 0;
    // A new id gets an empty entry here. The entry also reads as null once its timer has been
    // destroyed with its parent widget, so a later window gets a fresh timer under the same id.
    QPointer<QTimer>& timer = m_state->timers[nIDEvent];
    if (timer == nullptr)
    {
        timer = new QTimer(widget);
        // Connected only when the timer is created; connecting at each restart would deliver every
        // tick several times.
        QObject::connect(timer, &QTimer::timeout, widget,
                         [this, nIDEvent]
                         {
                             if (m_state->validationMessagesOpen == 0)
                                 SendMessage(WM_TIMER, nIDEvent, 0);
                         });
    }
    // On a running timer this begins the wait anew with the new interval.
    timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    const auto found = m_state->timers.find(nIDEvent);
    // KillTimer keeps the entry, so being in the map does not mean running: the id may be unknown,
    // its timer gone with the widget, or already stopped.
    if (found == m_state->timers.end() || found->second == nullptr || !found->second->isActive())
        return FALSE;
    found->second->stop();
    return TRUE;
}

void CWnd::Invalidate()
{
    // A dialog paints in its client area; a window without one repaints its own widget.
    QWidget* area = m_state->client != nullptr ? m_state->client.data() : m_state->widget.data();
    if (area != nullptr)
        area->update();
}

void CWnd::SetAccessibleDescription(LPCTSTR lpszDescription)
{
    QWidget* widget = m_state->widget;
    const QString description = ToQString(lpszDescription);
    if (widget == nullptr || widget->accessibleDescription() == description)
        return;
    widget->setAccessibleDescription(description);
#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0)
    // From 6.4 on, Qt announces the change itself: a second event would be heard twice.
    QAccessibleEvent changed(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
#endif
}

void CWnd::SetAccessibleRole(DWORD role)
{
    // The number is passed on unchanged, so the role constants must agree with Qt's
    // QAccessible::Role values.
    if (auto* drawn = dynamic_cast<OwnerDrawnControl*>(m_state->widget.data()))
        drawn->SetRole(static_cast<QAccessible::Role>(role));
}

CMenu* CWnd::GetSystemMenu(BOOL)
{
    const DialogTemplate* dialogTemplate = m_state->dialogTemplate;
    if (m_state->widget == nullptr || dialogTemplate == nullptr ||
        (dialogTemplate->style & WS_SYSMENU) == 0)
        return nullptr;
    // Built on the first request and then kept, so appended items are still there on later calls.
    // The window's state owns the menu; callers must not delete it.
    if (m_state->systemMenu == nullptr)
    {
        m_state->systemMenu = std::make_unique<CMenu>();
        FillStandardSystemMenu(*m_state->systemMenu);
    }
    return m_state->systemMenu.get();
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    const QWidget* area =
        m_state->client != nullptr ? m_state->client.data() : m_state->widget.data();
    const QSize size = area != nullptr ? area->size() : QSize(0, 0);
    *lpRect = {0, 0, size.width(), size.height()};
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    const QWidget* widget = m_state->widget;
    if (widget == nullptr)
    {
        *lpRect = {0, 0, 0, 0};
        return;
    }
    // Right and bottom lie one past the last pixel: a 300 by 200 widget at 100, 50 gives 100, 50,
    // 400, 250.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    *lpRect = {origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    const QWidget* area =
        m_state->client != nullptr ? m_state->client.data() : m_state->widget.data();
    if (area == nullptr)
        return;
    // All four edges shift by the same offset, so the size stays: with the client area at 100, 80,
    // a left edge of 130 becomes 30.
    const QPoint origin = area->mapToGlobal(QPoint(0, 0));
    *lpRect = {lpRect->left - origin.x(), lpRect->top - origin.y(), lpRect->right - origin.x(),
               lpRect->bottom - origin.y()};
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    QWidget* widget = m_state->widget;
    if (widget == nullptr)
        return;
    widget->setGeometry(x, y, nWidth, nHeight);
    if (bRepaint)
        widget->update();
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    QWidget* widget = m_state->widget;
    if (widget == nullptr || pWndInsertAfter != nullptr)
        return FALSE;
    if ((nFlags & SWP_NOSIZE) == 0)
        widget->resize(cx, cy);
    if ((nFlags & SWP_NOMOVE) == 0)
        widget->move(x, y);
    return TRUE;
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const
{
    const QWidget* widget = m_state->widget;
    if (widget == nullptr)
        return FALSE;
    const bool maximized = widget->isMaximized();
    // While maximised, geometry() is the maximised rectangle, so the normal one is asked for;
    // geometry() stands in when Qt has no valid one.
    const QRect normal = maximized && widget->normalGeometry().isValid() ? widget->normalGeometry()
                                                                         : widget->geometry();
    lpwndpl->flags = 0;
    lpwndpl->showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // Computed from the width because QRect::right() is one less than a RECT's right: left 10 and
    // width 200 give 209 there, 210 here.
    lpwndpl->rcNormalPosition = {normal.left(), normal.top(), normal.left() + normal.width(),
                                 normal.top() + normal.height()};
    return TRUE;
}

void CWnd::GetWorkArea(LPRECT lpRect) const
{
    const QWidget* widget = m_state->widget;
    const QScreen* screen = widget != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
    {
        *lpRect = {0, 0, 0, 0};
        return;
    }
    QRect area = screen->availableGeometry();
    if (widget != nullptr && widget->isWindow())
    {
        const QRect frame = widget->frameGeometry();
        const QRect inner = widget->geometry();
        // Equal rectangles mean that no frame is known. Otherwise each edge moves in by the
        // frame's thickness: with 4 pixel borders and a 30 pixel title, a work area of 0, 0, 1920,
        // 1080 becomes 4, 30, 1916, 1076.
        if (frame == inner)
            area.adjust(0, widget->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
        else
            area.adjust(inner.left() - frame.left(), inner.top() - frame.top(),
                        inner.right() - frame.right(), inner.bottom() - frame.bottom());
    }
    *lpRect = {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

CWnd* CWnd::GetFocus()
{
    auto* control = dynamic_cast<OwnerDrawnControl*>(QApplication::focusWidget());
    return control != nullptr ? control->Owner() : nullptr;
}

CMenu* CWnd::GetMenu()
{
    if (m_state->widget == nullptr || m_state->menuBar == nullptr)
        return nullptr;
    // The wrapper over the menu bar is made on first use and owned by the state.
    if (m_state->menu == nullptr)
        m_state->menu = WndAccess::MenuOver(m_state->menuBar);
    return m_state->menu.get();
}

QWidget* CWnd::GetWidget() const
{
    return m_state->widget;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The return value tells whether the message was handled and result carries the answer, so a
    // handler that answers 0 still keeps the default processing from running.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Commands are told apart by id and notification code, not by message number, so they bypass
    // the lookup below.
    if (message == WM_COMMAND)
    {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
    if (entry == nullptr)
        return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // A wParam of 0x00010005 is id 5 with notification code 1.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // For a control, the defaults act on the top-level window around it.
    QWidget* window = m_state->widget != nullptr ? m_state->widget->window() : nullptr;
    if (window == nullptr)
        return 0;
    switch (message)
    {
        case WM_SYSCOMMAND:
            // The low four bits are not part of a system command: 0xF063 is treated as 0xF060. Ids
            // that differ only there look the same here.
            switch (wParam & 0xFFF0)
            {
                case SC_CLOSE:
                    // Sent as a message, so that a WM_CLOSE handler in a derived class gets its
                    // say.
                    SendMessage(WM_CLOSE);
                    break;
                case SC_MOVE:
                    // The native window handle is null until Qt has created the platform window.
                    if (window->windowHandle() != nullptr)
                        window->windowHandle()->startSystemMove();
                    break;
                case SC_KEYMENU:
                    // lParam is the key's character; only the blank opens the menu, at the top
                    // left corner of the client area.
                    if (lParam == ' ')
                    {
                        const QWidget* area =
                            m_state->client != nullptr ? m_state->client.data() : window;
                        WndAccess::OpenSystemMenu(*this, area->mapToGlobal(QPoint(0, 0)));
                    }
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SETICON:
        {
            // A reference, so the assignment below updates the chosen slot. Setting the small icon
            // while a big one is set stores it without changing what is shown.
            HICON& slot = wParam == ICON_BIG ? m_state->bigIcon : m_state->smallIcon;
            const HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            // Qt keeps one icon with several sizes; the big icon has them all.
            const HICON shown = m_state->bigIcon != nullptr ? m_state->bigIcon : m_state->smallIcon;
            window->setWindowIcon(IconOf(shown));
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_ICONERASEBKGND:
        {
            HDC__* dc = reinterpret_cast<HDC__*>(wParam);
            // wParam carries the device context; without an active painter there is nothing to
            // fill.
            if (dc != nullptr && dc->painter != nullptr && dc->widget != nullptr)
                dc->painter->fillRect(dc->widget->rect(), dc->widget->palette().window());
            return 1;
        }
        default:
            return 0;
    }
}

LRESULT CWnd::Default()
{
    const WndState::Message& message = m_state->current;
    // WM_NULL marks that no message is being handled.
    if (message.message == WM_NULL)
        return 0;
    return DefWindowProc(message.message, message.wParam, message.lParam);
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    // The parameters are ignored: Default works from the recorded message, so passing changed
    // values to this base handler has no effect.
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(Default());
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}
