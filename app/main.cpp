#include "app/RecorderApp.h"
#include "res/PeltoResources.h"

#include <csignal>

CRecorderApp theApp;

int main(int argc, char* argv[])
{
    // Past a file-size limit (ulimit -f) a write must fail with EFBIG, which a save reports
    // and the take survives, not end the process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    return AfxWinMain(argc, argv, PeltoResources());
}
