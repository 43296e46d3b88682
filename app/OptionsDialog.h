// COptionsDialog: the modal Options window, in which the user sets what Record, Stop and
// the edits do beyond their plain steps (RecorderOptions, but for "Start on sound", which
// the recorder window's Sample Options hold).
//
// OK reads every field, refusing a value outside its range with a message naming the range
// and keeping the window open on that field; it then stores the options and ends. Cancel
// stores nothing. After OK the caller applies GetOptions: what the window accepted and stored.
#pragma once

#include "platform/windows/Dialog.h"
#include "setup/RecorderOptions.h"

class COptionsDialog : public CDialog
{
public:
    COptionsDialog(const RecorderOptions& options, CWnd* pParent = nullptr);

    // Stores `options`; false when the store did not keep them, told in a message box of
    // `teller`.
    static bool Store(CWnd& teller, const RecorderOptions& options);
    // Stores "Start on sound" alone, told as Store tells a failure.
    static bool StoreStartOnSound(CWnd& teller, bool on);

    const RecorderOptions& GetOptions() const { return m_options; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    RecorderOptions m_options;
};
