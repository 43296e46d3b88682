#include "app/OptionsDialog.h"

#include "app/StoreMessages.h"
#include "platform/windows/DataExchange.h"
#include "res/resource.h"
#include "setup/RecorderOptionFields.h"
#include "setup/RecorderOptionsStore.h"

#include <cstddef>
#include <iterator>

namespace
{
// One number field: its text as the option, refused outside the option's range.
void Exchange(CDataExchange* pDX, const WholeOption& option, RecorderOptions& options)
{
    int& value = options.*option.member;
    DDX_Text(pDX, option.control, value);
    DDV_MinMaxInt(pDX, value, option.range.minimum, option.range.maximum);
}

void Exchange(CDataExchange* pDX, const DecimalOption& option, RecorderOptions& options)
{
    double& value = options.*option.member;
    DDX_Text(pDX, option.control, value);
    DDV_MinMaxDouble(pDX, value, option.range.minimum, option.range.maximum);
}

// `saved`, after telling `teller` why the store did not keep the options.
bool Told(CWnd& teller, const CRecorderOptionsStore& store, bool saved)
{
    if (!saved)
        teller.MessageBox(OptionsNotSavedMessage(store.GetSaveStatus(), store.GetSaveTrouble()));
    return saved;
}
} // namespace

COptionsDialog::COptionsDialog(const RecorderOptions& options, CWnd* pParent)
    : CDialog(IDD_OPTIONS, pParent), m_options(options)
{
}

bool COptionsDialog::Store(CWnd& teller, const RecorderOptions& options)
{
    CRecorderOptionsStore store;
    return Told(teller, store, store.Save(options));
}

bool COptionsDialog::StoreStartOnSound(CWnd& teller, bool on)
{
    CRecorderOptionsStore store;
    return Told(teller, store, store.SaveStartOnSound(on));
}

void COptionsDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_SHOW_INPUT_LEVEL, m_options.showInputLevel);
    DDX_Check(pDX, IDC_STOP_AFTER_SILENCE, m_options.stopAfterSilence);
    // The fields in the window's order, whole and decimal rows interleaved by control id, so
    // that the first field refused is the first one a user meets.
    std::size_t whole = 0;
    std::size_t decimal = 0;
    while (whole < std::size(kWholes) || decimal < std::size(kDecimals))
    {
        if (decimal == std::size(kDecimals) ||
            (whole < std::size(kWholes) && kWholes[whole].control < kDecimals[decimal].control))
            Exchange(pDX, kWholes[whole++], m_options);
        else
            Exchange(pDX, kDecimals[decimal++], m_options);
    }
}

void COptionsDialog::OnOK()
{
    // A refused field has been told and focused; a store that failed is told here. Either
    // way the window stays for a fix or Cancel.
    if (!UpdateData(TRUE) || !Store(*this, m_options))
        return;
    EndDialog(IDOK);
}
