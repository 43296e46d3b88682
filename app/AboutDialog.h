// CAboutDialog: the About box, template 100. Its texts and picture are the template's.
#pragma once

#include "platform/windows/Dialog.h"

class CAboutDialog : public CDialog
{
public:
    CAboutDialog();
};
