// CTakeView: the strip under the status line that shows the take: per channel a lane with
// its min/max band and RMS, the zero line and -6 dBFS guides, clipping marked at the rail it
// hit, on a linear or decibel scale; the playback cursor, the times, and while recording the
// limit as text and as a line under the lanes. Its accessible description says the same in
// words.
//
// It reads the take only on the window's thread, as far as the record callback has
// published it, and folds it into a summary; painting reads the summary, and the take's own
// samples only where a column of a short take spans less than a block. While a
// take records or plays it refreshes 20 times a second on a timer of its own, and tells a
// screen reader at most once a second (see CDescriptionPace). A screen reader meets it as an
// image with a description, the role Orca reads with its name and description.
#pragma once

#include "app/DescriptionPace.h"
#include "engine/audio/AudioEngine.h"
#include "engine/take/TakeSummary.h"
#include "platform/windows/Wnd.h"
#include "setup/DeviceSettings.h"

#include <cstdint>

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

    // What the view shows, in words: "2.0 of 10.0 seconds, stereo; peak left -6.0 dBFS,
    // right -12.1 dBFS; 0 samples clipped", or "No take".
    CString Description() const;

    // What the lanes are drawn from, for the level meter's clip count.
    const CTakeSummary& Summary() const { return m_summary; }
    // The frame the listener hears, by the playback stream's clock, as the last refresh read
    // it; it never goes back within a playback.
    std::int64_t CursorFrame() const;

protected:
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // The scale of the lanes: "Linear" (full scale at the lane's edge) or "Decibels" (-60 to
    // 0 dBFS from the zero line to the edge).
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg void OnLinear();
    afx_msg void OnDecibels();

    DECLARE_MESSAGE_MAP()

private:
    bool HasTake() const { return m_summary.Channels() > 0; }
    void Refresh();
    void StartRefreshing();
    void RefreshEvery(UINT periodMs);
    // The frames the lanes span: the take's limit while it records, else the take.
    std::int64_t SpanFrames() const;
    CString TimesText() const;
    // How far from the zero line a magnitude (0 to 32768) stands on the lane's scale, for a
    // lane whose half is `half` pixels high.
    int Offset(double magnitude, double half) const;
    // A lane's zero line and the rows above it and below it.
    struct Halves
    {
        int middle;
        int up;
        int down;
    };
    static Halves LaneHalves(int top, int height);
    // The zero line and the dashed -6 dBFS guides.
    void DrawGuides(CDC& dc, int left, int top, int width, int height) const;
    void DrawLane(CDC& dc, int channel, int left, int top, int width, int height) const;

    void ChooseScale(CDeviceSettings::LaneScale scale);

    const CAudioEngine& m_engine;
    CDeviceSettings& m_settings;
    CTakeSummary m_summary;
    bool m_recording = false;
    bool m_playing = false;
    bool m_kept = false;     // the take came from the journal, not from a Record
    bool m_clipTold = false; // the take's first clipped sample has been told
    CDescriptionPace m_pace;
    std::int64_t m_cursorFrame = 0; // the last frame heard in this playback
    std::int64_t m_limitFrames = 0;
    std::int32_t m_sampleRate = 0;
    UINT m_periodMs = 0; // the refresh timer's period while it runs
};
