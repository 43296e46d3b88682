#include "app/RecorderApp.h"
#include "res/Resources.h"

CRecorderApp theApp;

int main(int argc, char* argv[])
{
    return AfxWinMain(argc, argv, PeltoResources());
}
