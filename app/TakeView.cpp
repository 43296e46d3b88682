/*
 * Draws the take as waveform lanes, level meters and a line of times. Refresh gathers the data: it
 * reads the engine's state, folds new samples into m_summary, measures the meter and invalidates
 * the window, and OnPaint later draws from those members. BeginTake and BeginPlayback start a
 * timer that repeats this every 50 ms until a refresh finds neither stream running. The clip marks
 * and the wave come from the summary of the whole take, the meter bars from its latest frames
 * only.
 */
#include "app/TakeView.h"

#include "app/TakeMessages.h"
#include "platform/windows/PaintDC.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshPeriodMs = 50;
// The meter shows the peak of the latest 50 ms.
constexpr std::int64_t kMeterFramesPerSecond = 20;
// The meter's scale runs from this many dB below full scale to full scale.
constexpr double kMeterRangeDb = 60.0;

constexpr COLORREF kBackground = RGB(32, 36, 40);
constexpr COLORREF kLane = RGB(16, 18, 21);
constexpr COLORREF kAxis = RGB(64, 70, 78);
constexpr COLORREF kWave = RGB(96, 204, 136);
constexpr COLORREF kFullScale = RGB(255, 140, 40);
constexpr COLORREF kCursor = RGB(255, 230, 0);
constexpr COLORREF kText = RGB(224, 228, 232);
constexpr COLORREF kMeterBack = RGB(48, 54, 60);
constexpr COLORREF kHold = RGB(240, 240, 240);
constexpr COLORREF kClipLit = RGB(255, 32, 32);
constexpr COLORREF kClipDark = RGB(80, 32, 32);

std::string Tenths(std::int64_t frames, std::int32_t rate)
{
    // A rate of zero gives "0.0" instead of a division by zero.
    return TenthsOfSeconds(rate > 0 ? double(frames) / rate : 0);
}

// Where a magnitude stands on the meter's scale, from 0 to 1.
double MeterFraction(int peak)
{
    // Silence has no finite level in dB, so it is answered before the logarithm.
    if (peak <= 0)
        return 0;
    // A peak of 32768 is 0 dB and gives 1; 16384 is about -6 dB and gives about 0.9. At 32 the
    // level is about -60.2 dB, just below the scale, and is clamped to 0.
    const double db = 20 * std::log10(peak / 32768.0);
    return std::clamp((db + kMeterRangeDb) / kMeterRangeDb, 0.0, 1.0);
}
} // namespace

BEGIN_MESSAGE_MAP(CTakeView, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CTakeView::CTakeView(const CAudioEngine& engine) : m_engine(engine) {}

void CTakeView::BeginTake()
{
    // A new take: its clip marks start dark.
    m_summary.Reset(m_engine.Take().channels);
    m_meter.Reset(m_summary.Channels());
    StartRefreshing();
}

void CTakeView::BeginPlayback()
{
    // CursorFrame counts from this moment, so it must be set before the first refresh asks for the
    // cursor.
    m_playbackStart = CPeakMeter::Clock::now();
    StartRefreshing();
}

// For a take that is not running, such as a restored one: a single refresh folds and shows it, and
// no timer is started.
void CTakeView::ShowTake()
{
    m_summary.Reset(m_engine.Take().channels);
    m_meter.Reset(m_summary.Channels());
    Refresh();
}

void CTakeView::StartRefreshing()
{
    // The first refresh comes at once instead of 50 ms later. Setting the timer while it runs
    // restarts it under the same id, so no second one is added.
    Refresh();
    SetTimer(kRefreshTimer, kRefreshPeriodMs, nullptr);
}

void CTakeView::OnTimer(UINT_PTR)
{
    Refresh();
    // Asked after the refresh, so that the end of the take is still folded and drawn before the
    // timer stops.
    if (!m_recording && !m_playing)
        KillTimer(kRefreshTimer);
}

void CTakeView::Refresh()
{
    // The streams first: a take seen to have ended is then folded to its end.
    m_playing = m_engine.IsPlaying();
    m_recording = !m_playing && m_engine.IsRecording();
    const SampleBuffer& take = m_engine.Take();
    m_summary.Follow(take);
    m_limitFrames = take.frameLimit;
    m_sampleRate = m_engine.TakeSampleRate();

    const int channels = m_summary.Channels();
    // The meter strides through the samples by its own channel count, so it must match the take's
    // before Measure is called.
    if (m_meter.Channels() != channels)
        m_meter.Reset(channels);
    const std::int64_t meterFrames = m_sampleRate / kMeterFramesPerSecond;
    // Stays 0 when neither stream runs: no frames are then measured, and the levels fall to
    // nothing.
    std::int64_t end = 0;
    if (m_recording)
        end = m_summary.Frames();
    else if (m_playing)
        end = CursorFrame();
    // At 44100 Hz the meter looks at 44100 / 20 = 2205 frames. Early in a take there are fewer:
    // with end at 1000, it takes frames 0 to 999.
    const std::int64_t first = std::max<std::int64_t>(0, end - meterFrames);
    m_meter.Measure(take.samples + first * channels, end - first, CPeakMeter::Clock::now());

    Invalidate();
    SetAccessibleDescription(Description());
}

std::int64_t CTakeView::CursorFrame() const
{
    // The position is reckoned from the clock, not asked from the stream: 1.5 s at 44100 Hz is
    // frame 66150. It is capped at the end of the take.
    const std::chrono::duration<double> played = CPeakMeter::Clock::now() - m_playbackStart;
    return std::min(m_summary.Frames(), std::int64_t(played.count() * m_sampleRate));
}

std::int64_t CTakeView::SpanFrames() const
{
    // While recording, the lane stands for the whole time limit, so the wave grows from the left
    // at a steady scale: 10 of 60 seconds fill a sixth. Afterwards the take fills the lane.
    return m_recording ? std::max<std::int64_t>(m_limitFrames, m_summary.Frames())
                       : m_summary.Frames();
}

CString CTakeView::Description() const
{
    if (!HasTake())
        return "No take";
    const int channels = m_summary.Channels();
    std::string text = Tenths(m_summary.Frames(), m_sampleRate) + " of " +
                       Tenths(m_limitFrames, m_sampleRate) + " seconds, ";
    // Any count but one is read as stereo, so a second channel must then exist.
    if (channels == 1)
        text += "mono; peak " + CTakeSummary::DbfsText(m_summary.Peak(0));
    else
        text += "stereo; peak left " + CTakeSummary::DbfsText(m_summary.Peak(0)) + ", right " +
                CTakeSummary::DbfsText(m_summary.Peak(1));
    const std::int64_t clipped = m_summary.Clipped();
    text += "; " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped";
    return CString(text.c_str());
}

CString CTakeView::TimesText() const
{
    if (!HasTake())
        return "No take";
    if (m_recording)
        return CString((Tenths(m_summary.Frames(), m_sampleRate) + " / " +
                        Tenths(m_limitFrames, m_sampleRate) + " s")
                           .c_str());
    if (m_playing)
        return CString((Tenths(CursorFrame(), m_sampleRate) + " / " +
                        Tenths(m_summary.Frames(), m_sampleRate) + " s")
                           .c_str());
    return CString((Tenths(m_summary.Frames(), m_sampleRate) + " s").c_str());
}

void CTakeView::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    constexpr int kPad = 2;
    dc.FillSolidRect(0, 0, width, height, kBackground);

    const CString times = TimesText();
    const int textHeight = dc.GetTextExtent(times).cy;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
    dc.TextOut(kPad + 2, kPad, times);

    // An empty view still gets one dark lane and meter, and the lane height below is never divided
    // by zero.
    const int channels = std::max(1, m_summary.Channels());
    const int top = kPad + textHeight + 1;
    const int bottom = height - kPad;
    // The meters are laid out from the right edge and the lanes get the rest. At a width of 480 in
    // stereo, each meter is 10 wide, metersLeft is 480 - 2 - 20 - 3 = 455 and laneWidth is 455 - 6
    // - 2 = 447.
    const int meterWidth = std::max(6, width / 48);
    const int meterGap = 3;
    const int metersLeft = width - kPad - channels * meterWidth - (channels - 1) * meterGap;
    for (int c = 0; c < channels; ++c)
        DrawMeter(dc, c, metersLeft + c * (meterWidth + meterGap), kPad, meterWidth, bottom - kPad);

    const int laneGap = 2;
    const int laneLeft = kPad;
    const int laneWidth = metersLeft - 6 - laneLeft;
    const int laneHeight = (bottom - top - (channels - 1) * laneGap) / channels;
    for (int c = 0; c < channels; ++c)
        DrawLane(dc, c, laneLeft, top + c * (laneHeight + laneGap), laneWidth, laneHeight);
}

void CTakeView::DrawLane(CDC& dc, int channel, int left, int top, int width, int height) const
{
    dc.FillSolidRect(left, top, width, height, kLane);
    const int middle = top + height / 2;
    dc.FillSolidRect(left, middle, width, 1, kAxis);
    const std::int64_t span = SpanFrames();
    if (channel >= m_summary.Channels() || span <= 0 || width <= 0)
        return;

    // Scales a full-scale sample to half the lane: a height of 101 gives 50, so both extremes stay
    // within it.
    const double half = (height - 1) / 2.0;
    for (int x = 0; x < width; ++x)
    {
        // Each column shows its own share of the span, at least one frame. With 100 frames on 400
        // columns, column 5 starts at 500 / 400 = 1 and would also end at 1; the max makes it
        // frame 1 alone.
        const std::int64_t first = x * span / width;
        const std::int64_t end = std::max(first + 1, (x + 1) * span / width);
        CTakeSummary::Band band{};
        // The folded frames are the take's first: past them nothing is known yet.
        if (!m_summary.Range(channel, first, end, band))
            break;
        const int high = middle - int(std::lround(band.high * half / 32768));
        const int low = middle - int(std::lround(band.low * half / 32768));
        // A clipped column is filled over the full height, so that even a single clipped sample
        // stands out among thousands.
        if (band.Clips())
        {
            dc.FillSolidRect(left + x, top, 1, height, kFullScale);
            continue;
        }
        // The extra pixel keeps silence visible as a thin line, where high and low are equal.
        dc.FillSolidRect(left + x, high, 1, low - high + 1, kWave);
    }
    if (m_playing)
    {
        const auto x = static_cast<int>(CursorFrame() * width / span);
        // At the end of the take the cursor frame equals the span and x equals width, one column
        // too far, hence the min.
        dc.FillSolidRect(left + std::min(x, width - 1), top, 1, height, kCursor);
    }
}

void CTakeView::DrawMeter(CDC& dc, int channel, int left, int top, int width, int height) const
{
    // Taken from the whole take's clip count, so the mark stays lit after the level has fallen.
    const bool lit = channel < m_summary.Channels() && m_summary.Clipped(channel) > 0;
    const int mark = std::min(width, height / 4);
    dc.FillSolidRect(left, top, width, mark, lit ? kClipLit : kClipDark);
    const int barTop = top + mark + 2;
    const int barHeight = height - mark - 2;
    dc.FillSolidRect(left, barTop, width, barHeight, kMeterBack);
    if (channel >= m_summary.Channels())
        return;
    const int level = int(std::lround(MeterFraction(m_meter.Level(channel)) * barHeight));
    // y grows downwards, so the bar starts its own height above the bottom.
    dc.FillSolidRect(left, barTop + barHeight - level, width, level, kWave);
    const int hold = int(std::lround(MeterFraction(m_meter.Hold(channel)) * barHeight));
    if (hold > 0)
        dc.FillSolidRect(left, barTop + barHeight - hold, width, 2, kHold);
}
