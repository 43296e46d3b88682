// A program run by the entry point test: its InitInstance prints what the platform gave
// it and shows a message box when asked to, then returns FALSE.
#include "platform/WinApp.h"
#include "platform/Wnd.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr StringTemplate kStrings[] = {{1, "probe string"}};
constexpr ResourceTable kResources = {{}, {}, kStrings, {}, {}};

class CProbeApp : public CWinApp
{
public:
    BOOL InitInstance() override
    {
        CString text;
        text.LoadString(1);
        std::printf("name=[%s]\ncommand line=[%s]\nstring=[%s]\n", m_pszAppName, m_lpCmdLine,
                    static_cast<const char*>(text));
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
