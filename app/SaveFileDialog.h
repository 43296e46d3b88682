// CSaveFileDialog: the recorder's save-as dialog, the platform's file dialog under its
// own class name, with nothing of its own.
#pragma once

#include "platform/windows/FileDialog.h"

class CSaveFileDialog : public CFileDialog
{
    DECLARE_DYNAMIC(CSaveFileDialog)

public:
    explicit CSaveFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr,
                             LPCTSTR lpszFileName = nullptr,
                             DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);

    DECLARE_MESSAGE_MAP()
};
