// CLevelMeter: the level meter beside the take view, as tall as its lanes: per channel a bar
// on a dB scale (ticks on both sides at 0, -6, -12, -20, -40 and -60 dBFS, their labels on
// alternate sides; the top 20 dB take 60% of its height; green below -12, yellow to -3, red
// above) showing the peak of the latest 50 ms, a held peak as a mark and as a number under
// the bar, and a clip mark that stays lit until the next Record or a click on it; over the
// bars, the take's count of clipped samples. Its accessible description says the holds in
// words.
//
// While the input is monitored (or a take waits for sound) it shows the live input, its
// description beginning "Input, ", or why there is none ("No input: <reason>").
// While a take records or plays it refreshes 20 times a second; after, it falls to nothing
// along its hold and fall and then stops its timer, so an idle window does not wake for it.
// It tells a screen reader at most once a second while it moves (see CDescriptionPace).
#pragma once

#include "app/DescriptionPace.h"
#include "app/PeakMeter.h"
#include "engine/audio/AudioEngine.h"
#include "engine/take/TakeSummary.h"
#include "platform/windows/Wnd.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CDC;

class CLevelMeter : public CWnd
{
public:
    // `summary` is the take view's: the count of clipped samples comes from it. `playedFrame`
    // gives the frame playback stands at.
    CLevelMeter(const CAudioEngine& engine, const CTakeSummary& summary,
                std::function<std::int64_t()> playedFrame);

    // A take has started recording: the holds and the clip marks start again with it.
    void BeginTake();
    // The take has started playing.
    void BeginPlayback();
    // The take the engine holds now, whole: nothing to meter, its clips lit.
    void ShowTake();
    // The engine's monitor runs, or a take waits for sound: the meter shows the live input.
    void ShowInput();
    // The input cannot be monitored, for `reason`.
    void ShowNoInput(const CString& reason);
    // The input is no longer monitored: no reason stays.
    void ForgetNoInput();
    // The start threshold as a marker across the bars; none when not `shown`.
    void ShowThreshold(bool shown, double dbfs);

    // "left -6.0 dBFS, right -12.1 dBFS, 0 samples clipped", mono "-6.0 dBFS, 0 samples
    // clipped", "silent" when nothing shows and nothing clipped.
    CString Description() const;
    // Whether the meter's timer runs.
    bool IsRefreshing() const { return m_refreshing; }

protected:
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // A click on the meter puts its clip marks out.
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    void StartRefreshing();
    void Refresh();
    bool ClipLit(int channel) const;
    // The ticks of every mark, their left edge at `tickLeft`, and the labels given, beside
    // them on the left or on the right.
    void DrawScale(CDC& dc, int top, int height, int tickLeft, std::span<const int> labelsDb,
                   bool labelsLeft) const;
    void DrawBar(CDC& dc, int channel, int left, int top, int width, int height) const;
    // The live input's latest 50 ms, when the monitor has measured more.
    void MeasureInput(CPeakMeter::Clock::time_point now);
    // The holds in words, then `clipped` samples: "left -6.0 dBFS, right silent, 0 samples
    // clipped", "silent".
    std::string LevelWords(std::int64_t clipped) const;

    const CAudioEngine& m_engine;
    const CTakeSummary& m_summary;
    std::function<std::int64_t()> m_playedFrame;
    CPeakMeter m_meter;
    // Per channel, the clipped samples already seen when the marks were put out.
    std::vector<std::int64_t> m_clipsPutOut;
    bool m_refreshing = false;
    bool m_clipTold = false; // the take's first clipped sample has been told
    CDescriptionPace m_pace;
    CString m_noInput; // why the input cannot be shown; empty when it can
    bool m_thresholdShown = false;
    double m_thresholdDb = 0;
    std::uint32_t m_inputWindows = 0; // the monitor's windows measured so far
};
