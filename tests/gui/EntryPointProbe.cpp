// A program run by the entry point test: its InitInstance opens a window and prints what
// the platform gave it and what Qt made of the start (the arguments Qt kept, the window's
// direction, style and size), then returns FALSE.
#include "platform/windows/Dialog.h"
#include "platform/windows/WinApp.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <cstdio>

namespace
{
constexpr UINT kWindow = 1;
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 10, 10, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
};
constexpr DialogTemplate kDialogs[] = {
    {kWindow, "Probe", 0, 0, 120, 40, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0,
     "MS Shell Dlg", 8, kControls},
};
constexpr StringTemplate kStrings[] = {{1, "probe string"}};
constexpr ResourceTable kResources = {kDialogs, {}, kStrings, {}, {}};

class CProbeApp : public CWinApp
{
public:
    BOOL InitInstance() override
    {
        CString text;
        text.LoadString(1);
        std::printf("name=[%s]\ncommand line=[%s]\nstring=[%s]\n", m_pszAppName, m_lpCmdLine,
                    static_cast<const char*>(text));

        CDialog window;
        window.Create(kWindow);
        QApplication::processEvents();
        const QWidget* widget = window.GetWidget();
        std::printf("qt arguments=[%s]\nplatform=[%s]\nright to left=[%d]\nstyle=[%s]\n"
                    "style sheet=[%s]\nsession=[%s]\nwindow=[%dx%d]\n",
                    qPrintable(QApplication::arguments().join(u' ')),
                    qPrintable(QApplication::platformName()), widget->isRightToLeft() ? 1 : 0,
                    qPrintable(QApplication::style()->name()), qPrintable(qApp->styleSheet()),
                    qPrintable(qApp->sessionId()), widget->width(), widget->height());
        std::fflush(stdout);
        return FALSE;
    }
};

CProbeApp theApp;
} // namespace

int main(int argc, char* argv[])
{
    return AfxWinMain(argc, argv, kResources);
}
