#include "app/SaveFileDialog.h"

IMPLEMENT_DYNAMIC(CSaveFileDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CSaveFileDialog, CFileDialog)
END_MESSAGE_MAP()

// The original passed the size of the older open-file-name structure here; the Qt dialog
// has no such structure, so the arguments go on unchanged.
CSaveFileDialog::CSaveFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                                 DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd)
{
}
