// CFileDialog: the common save file dialog, over Qt's own file dialog (not the desktop's
// native one, so it behaves alike everywhere and tests can drive it).
//
// The dialog keeps its file name between DoModal calls: after a confirmed choice the next
// DoModal proposes that file (folder and name).
#pragma once

#include "platform/windows/Dialog.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

class CFileDialog : public CDialog
{
    DECLARE_DYNAMIC(CFileDialog)

public:
    // bOpenFileDialog must be FALSE: the program only saves, so only the save dialog is
    // offered. lpszDefExt (without the dot) is appended to a name typed without an
    // extension. lpszFileName: the file proposed first, nullptr for none.
    // dwFlags: OFN_OVERWRITEPROMPT asks before an existing file is chosen;
    // OFN_HIDEREADONLY has nothing to hide here.
    // lpszFilter: pairs "description|pattern|", ending in "|", e.g. "WAV (*.wav)|*.wav||".
    // pParentWnd nullptr: the application's main window owns the dialog.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr,
                         LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;

    // IDOK when the user chose a file, IDCANCEL otherwise.
    INT_PTR DoModal() override;

    // The full path of the file chosen last (or the initial name before that).
    CString GetPathName() const;

    DECLARE_MESSAGE_MAP()

private:
    CString m_defExt;
    CString m_fileName;
    DWORD m_flags;
    CString m_filter;
};
