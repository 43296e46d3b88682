// CWinApp: the application object, and the entry point that runs it.
//
// The program defines exactly one object of a class derived from CWinApp, at namespace
// scope; its constructor makes it the application (AfxGetApp). main() calls AfxWinMain,
// which creates the Qt application, makes the resources known, rebuilds the command line
// and calls the object's InitInstance. The object file defining the application object
// must be one the executable links in: the linker leaves out an object file of a static
// library that nothing refers to (list that .cpp in the executable's own sources).
#pragma once

#include "platform/core/ResourceTable.h"
#include "platform/core/String.h"
#include "platform/core/WinDefs.h"
#include "platform/windows/CmdTarget.h"

class CWnd;

class CWinApp : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinApp)

public:
    // lpszAppName nullptr: the application name is the executable's file name without
    // its extension (known once AfxWinInit has run).
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The start-up hook. FALSE: AfxWinMain returns without a message loop of its own;
    // TRUE: it runs the Qt event loop until the application quits. The base returns TRUE.
    virtual BOOL InitInstance();

    // Icon resource nIDResource (shared, valid for the whole process); nullptr when the
    // resource does not exist.
    HICON LoadIcon(UINT nIDResource) const;

    // The Help command (ID_HELP, also sent by F1 in a dialog). The program has no help
    // content: nothing is shown.
    afx_msg void OnHelp();

    LPCTSTR m_pszAppName; // the application name, caption of message boxes without one
    LPSTR m_lpCmdLine;    // the arguments after the program's name, each in double quotes
    CWnd* m_pMainWnd;     // the main window, owner of dialogs that name no parent

    DECLARE_MESSAGE_MAP()

private:
    CString m_appName;
    CString m_cmdLine;
    friend BOOL AfxWinInit(int argc, char* argv[]);
};

// The application object; nullptr when the program defines none.
CWinApp* AfxGetApp();
// The application's main window (m_pMainWnd), nullptr without one.
CWnd* AfxGetMainWnd();
// The application name: the executable's file name without its extension, unless the
// application object was constructed with a name.
LPCTSTR AfxGetAppName();

// Sets the application name from argv[0] and the command line from the other arguments:
// each in double quotes, joined by single blanks (a, b c -> "a" "b c"), empty when there
// are none. A QApplication must exist. Test mains call it too.
BOOL AfxWinInit(int argc, char* argv[]);

// The program's entry point: creates the QApplication with the program's name alone (the
// arguments are the host's, not Qt's options), adds `resources`, runs AfxWinInit with all
// the arguments and the application object's InitInstance (see there). Returns 0, or -1
// when the program defines no application object.
int AfxWinMain(int argc, char* argv[], const ResourceTable& resources);
