// CRecorderApp: the application object. Start-up runs the recorder window modally and
// lets the process end when it closes.
#pragma once

#include "platform/windows/WinApp.h"

class CRecorderApp : public CWinApp
{
public:
    CRecorderApp() = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
