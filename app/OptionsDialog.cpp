#include "app/OptionsDialog.h"

#include "app/StoreMessages.h"
#include "platform/windows/DataExchange.h"
#include "res/resource.h"
#include "setup/RecorderOptionsStore.h"

namespace
{
void InRange(CDataExchange* pDX, int value, OptionRange<int> range)
{
    DDV_MinMaxInt(pDX, value, range.minimum, range.maximum);
}

void InRange(CDataExchange* pDX, double value, OptionRange<double> range)
{
    DDV_MinMaxDouble(pDX, value, range.minimum, range.maximum);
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
    RecorderOptions& o = m_options;
    DDX_Check(pDX, IDC_SHOW_INPUT_LEVEL, o.showInputLevel);
    DDX_Text(pDX, IDC_START_THRESHOLD, o.startThresholdDbfs);
    InRange(pDX, o.startThresholdDbfs, kThresholdRange);
    DDX_Text(pDX, IDC_PRE_ROLL, o.preRollMs);
    InRange(pDX, o.preRollMs, kPreRollRange);
    DDX_Check(pDX, IDC_STOP_AFTER_SILENCE, o.stopAfterSilence);
    DDX_Text(pDX, IDC_SILENCE_SECONDS, o.silenceSeconds);
    InRange(pDX, o.silenceSeconds, kSilenceRange);
    DDX_Text(pDX, IDC_TRIM_THRESHOLD, o.trimThresholdDbfs);
    InRange(pDX, o.trimThresholdDbfs, kThresholdRange);
    DDX_Text(pDX, IDC_HEAD_PAD, o.headPadMs);
    InRange(pDX, o.headPadMs, kPadRange);
    DDX_Text(pDX, IDC_TAIL_PAD, o.tailPadMs);
    InRange(pDX, o.tailPadMs, kPadRange);
    DDX_Text(pDX, IDC_FADE_IN, o.fadeInMs);
    InRange(pDX, o.fadeInMs, kFadeRange);
    DDX_Text(pDX, IDC_FADE_OUT, o.fadeOutMs);
    InRange(pDX, o.fadeOutMs, kFadeRange);
    DDX_Text(pDX, IDC_NORMALISE_TARGET, o.normaliseTargetDbfs);
    InRange(pDX, o.normaliseTargetDbfs, kNormaliseTargetRange);
}

void COptionsDialog::OnOK()
{
    // A refused field has been told and focused; a store that failed is told here. Either
    // way the window stays for a fix or Cancel.
    if (!UpdateData(TRUE) || !Store(*this, m_options))
        return;
    EndDialog(IDOK);
}
