// CEditCommands: the Edit menu of the recorder window. Each edit (Trim to Selection, Trim
// Silence, Normalise) makes a new state of the take's edits from the current one, with the
// pads, fades and target of the recorder's options; Undo and Redo walk the states. The
// engine plays and saves the current state, and the take view draws it; the take itself
// stays as recorded.
//
// The window routes its commands here first (OnCmdMsg). An item is greyed while it cannot
// act: no take, no selection, nothing to undo or redo, or a take recording or playing.
#pragma once

#include "app/TakeView.h"
#include "engine/audio/AudioEngine.h"
#include "engine/take/EditHistory.h"
#include "engine/take/TakeEdits.h"
#include "platform/windows/CmdTarget.h"
#include "setup/RecorderOptions.h"

#include <functional>

class CWnd;

class CEditCommands : public CCmdTarget
{
public:
    // `changed` runs after every command that was taken, for the window to show its effect.
    CEditCommands(CAudioEngine& engine, CTakeView& view, const RecorderOptions& options,
                  std::function<void()> changed);

    // The engine holds a new take (recording, recorded, or offered back): its edits start
    // again. While it records, or until it is told the take has ended, nothing can be edited.
    void NewTake();
    // Greys the items of `window`'s menu that cannot act now, and enables the others.
    void UpdateMenu(CWnd& window) const;
    // What the status line says while stopped: "Stopped", "Stopped, 1.2 of 3.0 seconds kept",
    // or "No sound to keep" after a Trim Silence that found none.
    CString StoppedStatus() const;

protected:
    afx_msg void OnTrimToSelection();
    afx_msg void OnTrimSilence();
    afx_msg void OnNormalise();
    afx_msg void OnUndo();
    afx_msg void OnRedo();

    DECLARE_MESSAGE_MAP()

private:
    bool CanEdit() const;
    bool CanAct(UINT id) const;
    EdgeFades Fades() const;
    std::int64_t Frames(int ms) const;
    // The new state goes to the engine and the view.
    void Show();

    CAudioEngine& m_engine;
    CTakeView& m_view;
    const RecorderOptions& m_options;
    std::function<void()> m_changed;
    CEditHistory m_history;
    std::int64_t m_frames = 0; // of the take the history began with
    bool m_noSound = false;    // the last command was a Trim Silence that found no sound
};
