// CTakeView: the strip under the status line that shows the take as edited: per channel a
// lane with its min/max band and RMS, the zero line and -6 dBFS guides, clipping marked at
// the rail it hit, on a linear or decibel scale (see CLanePainter); the selection, the
// playback cursor, the times, and while recording the limit as text and as a line under the
// lanes. Its accessible description says the same in words.
//
// The user selects frames in it: a drag selects, Shift+click stretches the selection, a
// click without a drag clears it. It takes the focus (last in the tab order); Left and Right
// move a caret by 10 ms (with Ctrl by 1 ms), Shift with them stretches the selection,
// Home and End go to the take's ends, and Escape clears a selection (without one Escape is
// the window's).
//
// It reads the take only on the window's thread, as far as the record callback has
// published it, and folds it into a summary; painting reads the summary, and the take's own
// samples only where a column of a short take spans less than a block. While a
// take records or plays it refreshes 20 times a second on a timer of its own, and tells a
// screen reader at most once a second (see CDescriptionPace). A screen reader meets it as an
// image with a description, the role Orca reads with its name and description.
#pragma once

#include "app/DescriptionPace.h"
#include "app/LanePainter.h"
#include "app/TakeSelection.h"
#include "engine/audio/AudioEngine.h"
#include "engine/take/TakeSummary.h"
#include "platform/windows/Notice.h"
#include "platform/windows/Wnd.h"
#include "setup/DeviceSettings.h"

#include <cstdint>
#include <functional>
#include <utility>

class CDC;

class CTakeView : public CWnd
{
public:
    // The lanes' scale is read from `settings`, and a new choice kept there.
    CTakeView(const CAudioEngine& engine, CDeviceSettings& settings);

    // A take has started recording: the view starts again with it.
    void BeginTake();
    // The take has started playing.
    void BeginPlayback();
    // Shows the take the engine holds now, whole: none at start, or one kept from the journal.
    void ShowTake();
    // Shows the engine's edit of the take anew; the selection is cleared.
    void ShowEdit();
    // Folds what the take holds now into the summary.
    void CatchUp();

    const CTakeSelection& Selection() const { return m_selection; }
    // `changed` runs whenever the selection changes.
    void OnSelectionChanged(std::function<void()> changed)
    {
        m_selectionChanged = std::move(changed);
    }

    // What the view shows, in words: "2.0 of 10.0 seconds, stereo; peak left -6.0 dBFS,
    // right -12.1 dBFS; 0 samples clipped", or "No take"; an edited take says "1.2 of 3.0
    // seconds kept" for its length, and a selection adds "; selected 0.512 to 1.250 seconds".
    CString Description() const;

    // What the lanes are drawn from, for the level meter's clip count.
    const CTakeSummary& Summary() const { return m_summary; }
    // The frame of the take as recorded that the listener hears, by the playback stream's
    // clock, as the last refresh read it; it never goes back within a playback.
    std::int64_t CursorFrame() const;

protected:
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // The scale of the lanes: "Linear" (full scale at the lane's edge) or "Decibels" (-60 to
    // 0 dBFS from the zero line to the edge).
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg void OnLinear();
    afx_msg void OnDecibels();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    // Escape is the view's while it has a selection to clear.
    afx_msg LRESULT OnGetDlgCode(WPARAM key, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    bool HasTake() const { return m_summary.Channels() > 0; }
    void Refresh();
    void StartRefreshing();
    void RefreshEvery(UINT periodMs);
    // The frames the lanes span: the take's limit while it records, else the take.
    std::int64_t SpanFrames() const;
    CString TimesText() const;
    // The frame of the edited take at column `x` of the client area.
    std::int64_t FrameAt(int x) const;
    // Whether the view shows an edit of the take, not the take as recorded.
    bool Edited() const;
    CLanePainter Lanes() const;
    bool CanSelect() const { return HasTake() && !m_recording; }
    void SelectionChanged();

    void ChooseScale(CDeviceSettings::LaneScale scale);

    const CAudioEngine& m_engine;
    CDeviceSettings& m_settings;
    CTakeSummary m_summary;
    TakeEdit m_edit; // the engine's, as the last refresh read it
    CTakeSelection m_selection;
    std::function<void()> m_selectionChanged;
    bool m_dragging = false;
    bool m_recording = false;
    bool m_playing = false;
    bool m_kept = false;     // the take came from the journal, not from a Record
    bool m_clipTold = false; // the take's first clipped sample has been told
    CDescriptionPace m_pace;
    CNotice m_notice;               // the take's end, its first clip and a take kept from last time
    std::int64_t m_cursorFrame = 0; // the last frame of the edited take heard in this playback
    std::int64_t m_limitFrames = 0;
    std::int32_t m_sampleRate = 0;
    UINT m_periodMs = 0; // the refresh timer's period while it runs
};
