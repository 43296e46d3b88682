// CRecorderDialog: the recorder's one window. It turns every command into calls on the
// audio engine and is the only place where the engine's errors reach the user.
#pragma once

#include "app/EditCommands.h"
#include "app/HostParameters.h"
#include "app/InputMonitor.h"
#include "app/LevelMeter.h"
#include "app/SaveFileDialog.h"
#include "app/TakeNews.h"
#include "app/TakeView.h"
#include "app/WindowLayout.h"
#include "engine/audio/AudioEngine.h"
#include "engine/files/TakeJournal.h"
#include "platform/windows/Dialog.h"
#include "setup/DeviceSettings.h"
#include "setup/RecorderOptions.h"
#include "setup/SetupDialog.h"
#include "setup/SetupOwner.h"

class CRecorderDialog : public CDialog, public CSetupOwner
{
public:
    explicit CRecorderDialog(CWnd* pParent = nullptr);

    // The hand-over of the host's command line, before the window opens; null counts as
    // an empty line.
    void TakeCommandLine(const char* commandLine);

    void SetStatus(CString text);
    void RefreshStatus();

    // The device choice that the Setup window's OK replaces, and applies at once.
    CDeviceSettings& GetDeviceSettings() override { return m_deviceSettings; }
    void DeviceSettingsChanged() override;
    void DeviceSettingsNotSaved() override;

    // The options as last stored, or as the Sample Options' box set them since.
    const RecorderOptions& GetOptions() const { return m_options; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // The Edit menu's commands go to the edits first.
    BOOL OnCmdMsg(UINT nID, int nCode) override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnRecord();
    afx_msg void OnSaveAndGo();
    // Options runs the Options window; Setup shows the Setup window.
    afx_msg void OnToolsOptions();
    afx_msg void OnToolsSetup();
    // The Sample Options' "Start on sound" box: applied and stored at once.
    afx_msg void OnStartOnSound();
    afx_msg void OnSave();
    afx_msg void OnStop();
    afx_msg void OnCancelButton();
    afx_msg void OnPlay();
    afx_msg void OnHelpAbout();
    afx_msg void OnFileCancel();
    // Once the window shows: the takes of recorders that ended without saving them.
    afx_msg LRESULT OnOfferLeftoverTakes(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    // The device steps after the session opened: fill the Setup window's lists, resolve the
    // stored names, and show the Setup window while the choice is incomplete or gone.
    void SetUpDevices();
    // Has the engine find the stored devices; true when both were found.
    bool ResolveDevices();
    // Save and "Save && Go" tell the user when the take did not reach the file.
    bool Save(const CString& path);
    // The samples recorded since the last look go to the journal; once the take has ended,
    // the last of them, synced.
    void JournalTake();
    // A take has started (at Record, or once sound started it): the view, the meter and the
    // journal begin with it.
    void BeginTake();
    // The input monitor follows what the window does now.
    void RefreshMonitor();

    HICON m_hIcon;
    CHostParameters m_params;
    // Loaded in OnInitDialog, in the session that loads the options.
    CDeviceSettings m_deviceSettings{CDeviceSettings::Unloaded{}};
    RecorderOptions m_options;
    CSetupDialog m_setupDialog;
    CAudioEngine m_engine;
    CTakeJournal m_journal;
    CTakeView m_takeView{m_engine, m_deviceSettings};
    CLevelMeter m_level{m_engine, m_takeView.Summary(),
                        [this]
                        {
                            return m_takeView.CursorFrame();
                        }};
    CTakeNews m_takeNews{*this, m_engine, m_journal};
    CEditCommands m_edits{m_engine, m_takeView, m_options,
                          [this]
                          {
                              RefreshStatus();
                          }};
    CWindowLayout m_layout{*this, m_takeView, m_level, m_deviceSettings};
    CInputMonitor m_monitor{m_engine, m_level, m_options};
    int m_maxSeconds = 0;
    int m_channelChoice = 0; // 0 Mono, 1 Stereo
    CString m_status;
    bool m_takeRunning = false; // a take was started and no refresh has seen it end
    bool m_playRunning = false; // the same for a play
    CSaveFileDialog m_saveDialog;
};
