#include "app/RecorderApp.h"
#include "res/PeltoResources.h"

CRecorderApp theApp;

int main(int argc, char* argv[])
{
    return AfxWinMain(argc, argv, PeltoResources());
}
