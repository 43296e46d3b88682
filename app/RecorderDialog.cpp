/*
 * Runs the recorder window: button, menu and timer messages become calls to the engine, and the
 * take view, level meter, edits and journal are kept in step with what the engine does. Changes
 * that no click causes, such as sound starting a waiting take or playback reaching its end, are
 * found by polling: RefreshStatus runs on a timer and after Stop. m_takeRunning and m_playRunning
 * remember what was started, so that its end is noticed and told once. The window closes either by
 * saving to the host's path or by cancelling, and both discard the journal.
 */
#include "app/RecorderDialog.h"

#include "app/AboutDialog.h"
#include "app/EngineMessages.h"
#include "app/LeftoverOffer.h"
#include "app/StoreMessages.h"
#include "app/TakeMessages.h"
#include "app/TakeTrigger.h"
#include "engine/audio/StreamCallbacks.h"
#include "engine/audio/TakeFormat.h"
#include "platform/windows/DataExchange.h"
#include "platform/windows/Menu.h"
#include "platform/windows/PaintDC.h"
#include "platform/windows/WinApp.h"
#include "res/resource.h"
#include "setup/RecorderOptionsStore.h"

namespace
{
constexpr UINT_PTR kStatusTimer = 2;
constexpr UINT kStatusPeriodMs = 500;
constexpr const char* kFallbackOutput = "DebugPelto.wav";
constexpr UINT WM_OFFER_LEFTOVER_TAKES = WM_APP + 1;
// A take is offered back from its journal at the rate it was recorded at.
static_assert(takeformat::kSampleRate == JournalHeader::kSampleRate);
} // namespace

CRecorderDialog::CRecorderDialog(CWnd* pParent)
    : CDialog(IDD_PELTO_DIALOG, pParent),
      m_saveDialog(FALSE, "wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                   "WAV (*.wav)|*.wav||", nullptr)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

// IDOK and IDCANCEL go to this window's own handlers, which save or close down what is open before
// they call the base class to end the dialog.
BEGIN_MESSAGE_MAP(CRecorderDialog, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_WM_SIZE()
ON_BN_CLICKED(IDC_RECORD, &CRecorderDialog::OnRecord)
ON_BN_CLICKED(IDOK, &CRecorderDialog::OnSaveAndGo)
ON_COMMAND(ID_TOOLS_OPTIONS, &CRecorderDialog::OnToolsOptions)
ON_COMMAND(ID_TOOLS_SETUP, &CRecorderDialog::OnToolsSetup)
ON_BN_CLICKED(IDC_START_ON_SOUND, &CRecorderDialog::OnStartOnSound)
ON_BN_CLICKED(IDC_SAVE, &CRecorderDialog::OnSave)
ON_BN_CLICKED(IDC_STOP, &CRecorderDialog::OnStop)
ON_BN_CLICKED(IDCANCEL, &CRecorderDialog::OnCancelButton)
ON_BN_CLICKED(IDC_PLAY, &CRecorderDialog::OnPlay)
ON_COMMAND(ID_HELP_ABOUT, &CRecorderDialog::OnHelpAbout)
ON_COMMAND(ID_FILE_CANCEL, &CRecorderDialog::OnFileCancel)
ON_MESSAGE(WM_OFFER_LEFTOVER_TAKES, &CRecorderDialog::OnOfferLeftoverTakes)
END_MESSAGE_MAP()

void CRecorderDialog::TakeCommandLine(const char* commandLine)
{
    // Called before DoModal, so the window does not exist yet. Parameters that do not parse are
    // told, and start-up goes on.
    m_params.SetCommandLine(CString(commandLine));
    if (!m_params.Parse())
        MessageBox("No or Invalid Parameters from Quorix.", "Invalid Parameters from Quorix.");
}

void CRecorderDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_MAXSECONDS, m_maxSeconds);
    // The radio group's index: 0 is mono, and the other code here takes anything else as two
    // channels.
    DDX_Radio(pDX, IDC_MONO, m_channelChoice);
    DDX_Check(pDX, IDC_START_ON_SOUND, m_options.startOnSound);
    DDX_Text(pDX, IDC_STATUS, m_status);
    DDX_Control(pDX, IDC_TAKEVIEW, m_takeView);
    DDX_Control(pDX, IDC_LEVEL, m_level);
}

BOOL CRecorderDialog::OnInitDialog()
{
    // Before the base writes the controls, so that the Sample Options' box shows the stored
    // choice; in one registry session, so that a busy store delays the start once.
    RegBeginSession();
    m_deviceSettings.LoadFromRegistry();
    m_options = CRecorderOptionsStore().Load();
    RegEndSession();
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr)
    {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty())
        {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Created before SetUpDevices, which fills its device lists and may show it.
    m_setupDialog.Create(IDD_SETUP, this);
    m_setupDialog.SetOwnerDialog(this);

    // The session is opened before the devices are listed from the engine. A failure is told, and
    // the window still opens.
    if (!m_engine.OpenSession())
        MessageBox(EngineFailureMessage(EngineStep::OpenSession, m_engine));

    SetUpDevices();

    m_engine.SetChannels(2);
    m_engine.SetDither(false);
    SetStatus("Stopped");
    SetTimer(kStatusTimer, kStatusPeriodMs, nullptr);
    UpdateData(FALSE);
    m_takeView.ShowTake();
    m_takeView.OnSelectionChanged([this] { m_edits.UpdateMenu(*this); });
    m_edits.NewTake();
    m_level.ShowTake();
    m_layout.Restore();
    RefreshMonitor();
    // Posted, not called, so that the offer is made from the message loop after this function has
    // returned.
    PostMessage(WM_OFFER_LEFTOVER_TAKES);
    return TRUE;
}

LRESULT CRecorderDialog::OnOfferLeftoverTakes(WPARAM, LPARAM)
{
    // The engine may hold another take after the offer, so the edits, the status and the meter are
    // all brought up to date with it.
    OfferLeftoverTakes(*this, m_journal, m_engine, m_takeView);
    m_edits.NewTake();
    RefreshStatus();
    m_level.ShowTake();
    return 0;
}

BOOL CRecorderDialog::OnCmdMsg(UINT nID, int nCode)
{
    // The edits see a command first; the base class gets only what they do not handle.
    return m_edits.OnCmdMsg(nID, nCode) || CDialog::OnCmdMsg(nID, nCode);
}

void CRecorderDialog::SetUpDevices()
{
    for (int index = 0; index < m_engine.GetDeviceCount(); ++index)
    {
        m_setupDialog.AddInputDevice(m_engine.GetDeviceName(index));
        m_setupDialog.AddOutputDevice(m_engine.GetDeviceName(index));
    }

    const CString input = m_deviceSettings.GetInputDevice();
    const CString output = m_deviceSettings.GetOutputDevice();
    const bool unset = input == "NONE" || input.IsEmpty() || output == "NONE" || output.IsEmpty();
    // A stored device that is gone (unplugged, or renamed past finding) is chosen again;
    // until then the streams use the default device.
    const bool gone = !ResolveDevices() && m_engine.GetDeviceCount() > 0;
    if (unset || gone)
        m_setupDialog.ShowWindow(SW_SHOW);
}

bool CRecorderDialog::ResolveDevices()
{
    // Both lookups run before the results are joined. Joined directly with &&, a missing output
    // would skip the search for the input.
    const bool outputFound = m_engine.FindOutputDevice(m_deviceSettings.GetOutputDevice());
    const bool inputFound = m_engine.FindInputDevice(m_deviceSettings.GetInputDevice());
    return outputFound && inputFound;
}

void CRecorderDialog::DeviceSettingsChanged()
{
    // The engine gets its new devices before the monitor is told of the change and follows again.
    ResolveDevices();
    m_monitor.DevicesChanged();
    RefreshMonitor();
}

void CRecorderDialog::DeviceSettingsNotSaved()
{
    m_setupDialog.MessageBox(SettingsNotSavedMessage(m_deviceSettings.GetSaveStatus(),
                                                     m_deviceSettings.GetSaveTrouble()));
}

void CRecorderDialog::OnSysCommand(UINT nID, LPARAM /*lParam*/)
{
    // Windows uses the low four bits of a system command itself, so they are masked off before the
    // comparison.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
    {
        CAboutDialog dlgAbout;
        dlgAbout.DoModal();
    }
    else
    {
        Default();
    }
}

void CRecorderDialog::OnPaint()
{
    // Only a minimized window draws its icon here; otherwise the base class paints.
    if (!IsIconic())
    {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // The + 1 rounds an odd gap up: a width of 37 with an icon of 32 gives (37 - 32 + 1) / 2 = 3.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CRecorderDialog::OnQueryDragIcon()
{
    return m_hIcon;
}

void CRecorderDialog::OnTimer(UINT_PTR /*nIDEvent*/)
{
    Default();
    RefreshStatus();
}

void CRecorderDialog::OnSize(UINT, int cx, int cy)
{
    m_layout.Resize(cx, cy);
}

void CRecorderDialog::JournalTake()
{
    // The flag is true once the engine no longer records, so the refresh after a take's end passes
    // on its last frames along with the news that it is over.
    m_journal.Append(m_engine.Take(), !m_engine.IsRecording());
}

void CRecorderDialog::BeginTake()
{
    // Set first, so that a refresh running under a message below already knows of the take. A
    // journal that cannot begin is told last, and the recording goes on without it.
    m_takeRunning = true;
    m_takeView.BeginTake();
    m_edits.NewTake();
    m_edits.UpdateMenu(*this);
    m_level.BeginTake();
    if (!m_journal.Begin(m_engine.Take().channels))
        m_takeNews.TellNotJournaled();
}

void CRecorderDialog::RefreshMonitor()
{
    // The monitor may run only while the engine neither records nor plays. The channel choice is
    // the one last read from the controls; RefreshStatus reads them through SetStatus before it
    // comes here, so a changed choice is followed at the next refresh.
    m_monitor.Follow(!m_engine.IsRecording() && !m_engine.IsPlaying(), IsIconic(),
                     m_channelChoice == 0 ? 1 : 2);
}

void CRecorderDialog::RefreshStatus()
{
    // Sound may have started a waiting take since the last refresh. BeginTake must come before
    // JournalTake, since it begins the journal that the frames are appended to.
    if (m_engine.FollowTrigger())
        BeginTake();
    JournalTake();
    // Playing outranks the other two states, so at most one of the three flags is true.
    const bool playing = m_engine.IsPlaying();
    const bool waiting = !playing && m_engine.WaitingForSound();
    const bool recording = !playing && m_engine.IsRecording();
    // The edits learn of the finished take before StoppedStatus is asked for the text. The end
    // itself is told further down, once the status and the menu are right.
    if (m_takeRunning && !recording)
        m_edits.NewTake();
    SetStatus(playing     ? "Playing"
              : waiting   ? "Waiting for sound"
              : recording ? "Recording"
                          : m_edits.StoppedStatus());
    m_edits.UpdateMenu(*this);
    if (m_takeRunning && !recording)
    {
        // Cleared first: the messages run their own loop, and the refresh goes on under it.
        m_takeRunning = false;
        m_takeNews.TellHowTheTakeEnded();
    }
    m_takeNews.TellHowTheWaitEnded();
    if (m_playRunning && !playing)
    {
        // Cleared before the message for the same reason as m_takeRunning: a refresh under it
        // would otherwise tell the end again.
        m_playRunning = false;
        m_takeNews.TellHowThePlayEnded();
    }
    RefreshMonitor();
}

void CRecorderDialog::SetStatus(CString text)
{
    // UpdateData(FALSE) writes every exchanged control, not just the status. Reading them first
    // keeps what the user has typed or chosen since the last exchange from being overwritten with
    // old values.
    UpdateData(TRUE);
    m_status = text;
    UpdateData(FALSE);
}

void CRecorderDialog::OnRecord()
{
    // A failed read leaves the members as they were; the command goes on with them.
    UpdateData(TRUE);
    // Without a positive length there is nothing to record, and the click does nothing.
    if (m_maxSeconds <= 0)
        return;

    const int channels = m_channelChoice == 0 ? 1 : 2;
    // The engine is given the whole format before it is prepared, and prepared before it is
    // started.
    m_engine.SetFramesPerBuffer(takeformat::kFramesPerBuffer);
    m_engine.SetChannels(channels);
    m_engine.SetNumberOfBuffers(takeformat::kNumberOfBuffers);
    m_engine.SetMaxSeconds(m_maxSeconds);
    m_engine.SetSampleFormat(takeformat::kSampleFormat);
    m_engine.SetSampleRate(takeformat::kSampleRate);
    if (IsTriggered(m_options))
        m_engine.PrepareTriggeredRecording(TakeTrigger(m_options, takeformat::kSampleRate));
    else
        m_engine.PrepareRecording(RecordCallback);
    // A take that could not start leaves a running one's end to the next refresh: a take
    // refused for memory keeps that one, gaps and all. One that waits for sound begins once
    // sound starts it.
    if (m_engine.StartRecording())
    {
        // Sound may already have started a triggered take, which FollowTrigger reports; a plain
        // take does not wait at all. Both begin now. Otherwise the meter shows the input until
        // RefreshStatus finds that the take has started.
        if (m_engine.FollowTrigger() || !m_engine.WaitingForSound())
            BeginTake();
        else
            m_level.ShowInput();
    }
    else if (m_engine.LastFailure() == CAudioEngine::Failure::TakeTooLong)
    {
        // The longest length depends on the channel count, so it is worked out for the choice just
        // made.
        MessageBox(TakeTooLongMessage(
            m_maxSeconds, channels,
            CAudioEngine::LongestTakeSeconds(channels, takeformat::kSampleRate)));
    }
    else
    {
        MessageBox(EngineFailureMessage(EngineStep::Record, m_engine));
    }
    UpdateData(FALSE);
    // Called whether or not the start succeeded, so that the monitor gives way to a take or goes
    // on without one.
    RefreshMonitor();
}

void CRecorderDialog::OnStop()
{
    // Each stop is tried only for what is running, and a failure is told without keeping the other
    // from being tried.
    if (m_engine.IsPlaying() && !m_engine.StopPlayback())
        MessageBox(EngineFailureMessage(EngineStep::Stop, m_engine));
    if (m_engine.IsRecording() && !m_engine.StopRecording())
        MessageBox(EngineFailureMessage(EngineStep::Stop, m_engine));
    // Refreshed at once, not at the next timer tick, so that the last frames reach the journal and
    // the end is told straight away.
    RefreshStatus();
}

void CRecorderDialog::OnPlay()
{
    // With a selection, Play plays it; without one, the whole take.
    const CTakeSelection& selection = m_takeView.Selection();
    if (selection.HasSelection())
        m_engine.SetPlayRange(selection.First(), selection.End());
    else
        m_engine.SetPlayRange(0, 0);
    m_engine.PreparePlayback(PlayCallback);
    if (!m_engine.StartPlayback())
    {
        MessageBox(EngineFailureMessage(EngineStep::Play, m_engine));
    }
    else
    {
        // Set only once playback has started, so that RefreshStatus does not report the end of a
        // play that never began.
        m_playRunning = true;
        m_takeView.BeginPlayback();
        m_level.BeginPlayback();
        m_edits.UpdateMenu(*this);
    }
    UpdateData(FALSE);
    RefreshMonitor();
}

// Tells a failure itself, so callers need the result only to decide whether to go on.
bool CRecorderDialog::Save(const CString& path)
{
    if (m_engine.SaveWav(path))
        return true;
    MessageBox(SaveFailureMessage(m_engine));
    return false;
}

void CRecorderDialog::OnSave()
{
    if (m_saveDialog.DoModal() != IDOK)
        return;
    const CString path = m_saveDialog.GetPathName();
    if (path.IsEmpty())
        return;
    // The journal is kept here: the window stays open, and the take can still be edited or saved
    // again.
    Save(path);
}

void CRecorderDialog::OnSaveAndGo()
{
    // Without a path from the host the take goes to a fixed file name, relative to the current
    // directory.
    if (m_params.m_param3.IsEmpty())
        m_params.m_param3 = kFallbackOutput;
    // The window stays open when the take did not reach the host's file, so that it is
    // not lost: the user can save it elsewhere or cancel.
    if (!Save(m_params.m_param3))
        return;
    // Reached only after a successful save. Until then the journal is the copy from which the take
    // could be offered back.
    m_journal.Discard();
    m_monitor.Close();
    m_layout.Keep();
    CDialog::OnOK();
}

void CRecorderDialog::OnCancelButton()
{
    // The monitor closes before the session. The take is given up unsaved, and its journal goes
    // too, so that it is not offered back at a later start.
    m_monitor.Close();
    m_engine.CloseSession();
    m_journal.Discard();
    m_layout.Keep();
    CDialog::OnCancel();
}
