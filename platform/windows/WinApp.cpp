/*
 * Registers the application object and starts the program around it. The CWinApp constructor puts
 * itself into g_app; AfxWinMain then creates the QApplication, adds the resources and has
 * AfxWinInit fill in name and command line, so InitInstance can rely on all of them. The public
 * string pointers refer to buffers of CString objects and must be set again when those strings
 * change.
 */
#include "platform/windows/WinApp.h"

#include "platform/windows/qt/IconHandle.h"

#include <QApplication>

#include <string>

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

namespace
{
CWinApp* g_app = nullptr;
CString g_appName;

// "dir/pelto.exe" -> "pelto": the file name without its last extension.
CString ApplicationName(const char* programPath)
{
    std::string name = programPath != nullptr ? programPath : "";
    // Without a slash the search gives npos, and npos + 1 wraps to 0, so nothing is erased.
    name.erase(0, name.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot in first place belongs to the name: ".pelto" stays whole, while "pelto.1.exe" becomes
    // "pelto.1".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return CString(name.c_str(), static_cast<int>(name.size()));
}
} // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_pszAppName(nullptr), m_lpCmdLine(nullptr), m_pMainWnd(nullptr), m_appName(lpszAppName)
{
    if (lpszAppName != nullptr)
        m_pszAppName = m_appName;
    m_lpCmdLine = const_cast<char*>(static_cast<const char*>(m_cmdLine));
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Destroying an object that a later one has replaced must not unregister the later one.
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return LoadIconResource(nIDResource);
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

LPCTSTR AfxGetAppName()
{
    if (g_app != nullptr && g_app->m_pszAppName != nullptr)
        return g_app->m_pszAppName;
    return g_appName;
}

BOOL AfxWinInit(int argc, char* argv[])
{
    g_appName = ApplicationName(argc > 0 ? argv[0] : nullptr);
    CString commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            commandLine += " ";
        commandLine += CString("\"") + argv[i] + "\"";
    }
    if (g_app != nullptr)
    {
        if (g_app->m_appName.IsEmpty())
            g_app->m_pszAppName = g_appName;
        g_app->m_cmdLine = commandLine;
        // The assignment may have given m_cmdLine another buffer, so the pointer is taken again.
        g_app->m_lpCmdLine = const_cast<char*>(static_cast<const char*>(g_app->m_cmdLine));
    }
    return TRUE;
}

int AfxWinMain(int argc, char* argv[], const ResourceTable& resources)
{
    // The arguments are the host's, for the program alone: Qt would act on any that look
    // like its own options (-platform, -reverse, -style...). Qt's settings stay reachable
    // through the environment (QT_QPA_PLATFORM and the like).
    char* programName[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    // QApplication holds on to the count by reference and to the array, so both are declared
    // before it and outlive it.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, programName);
    AfxAddResourceTable(resources);
    AfxWinInit(argc, argv);
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return -1;
    if (app->InitInstance())
        QApplication::exec();
    return 0;
}
