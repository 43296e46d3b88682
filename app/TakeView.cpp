#include "app/TakeView.h"

#include "app/PeakMeter.h"
#include "app/TakeMessages.h"
#include "app/ViewRows.h"
#include "platform/windows/Menu.h"
#include "platform/windows/PaintDC.h"
#include "res/resource.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshPeriodMs = 50;
// Once the take's last frame is handed over, or is to be within two periods, the stream's end
// is looked for this often: the cursor then goes when the sound ends, not up to a period
// after.
constexpr UINT kEndingPeriodMs = 10;
constexpr double kEndingWithin = 2 * kRefreshPeriodMs / 1000.0;

// While recording the lanes span at least this much, so that a take fills them as it grows.
constexpr double kShortestRecordingSpan = 10.0;
// Clipping is marked at the rail it hit, this many pixels deep and wide (centred on its
// column), so that it reads in a grown window too.
constexpr int kClipMarkDepth = 4;
constexpr int kClipMarkWidth = 3;
// Columns shorter than a block are read from the take itself only while the take is this
// short: a repaint never scans a long take.
constexpr std::int64_t kMostDirectFrames = std::int64_t{1} << 17;
// The guides stand at -6 dBFS: dashes of this many pixels, as many apart.
constexpr double kGuideDb = -6.0;
constexpr int kDash = 4;

constexpr COLORREF kBackground = RGB(32, 36, 40);
constexpr COLORREF kLane = RGB(16, 18, 21);
// The zero line and the guides stand 4:1 and more against the lane.
constexpr COLORREF kAxis = RGB(120, 128, 138);
constexpr COLORREF kGuide = RGB(150, 130, 80);
// Where a guide crosses the band it is dark, 4:1 and more against the band.
constexpr COLORREF kGuideOnBand = RGB(40, 30, 0);
constexpr COLORREF kWave = RGB(64, 168, 104);
constexpr COLORREF kRms = RGB(150, 230, 175);
constexpr COLORREF kClipMark = RGB(255, 48, 48);
constexpr COLORREF kProgress = RGB(90, 160, 255);
constexpr COLORREF kCursor = RGB(255, 230, 0);
constexpr COLORREF kText = RGB(224, 228, 232);

double Seconds(std::int64_t frames, std::int32_t rate)
{
    return rate > 0 ? double(frames) / rate : 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CTakeView, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_CONTEXTMENU()
ON_COMMAND(ID_VIEW_LINEAR, &CTakeView::OnLinear)
ON_COMMAND(ID_VIEW_DECIBELS, &CTakeView::OnDecibels)
END_MESSAGE_MAP()

CTakeView::CTakeView(const CAudioEngine& engine, CDeviceSettings& settings)
    : m_engine(engine), m_settings(settings)
{
}

void CTakeView::OnContextMenu(CWnd*, CPoint point)
{
    const bool decibels = m_settings.GetLaneScale() == CDeviceSettings::LaneScale::Decibels;
    CMenu menu;
    menu.AppendMenu(MF_STRING | (decibels ? 0 : MF_CHECKED), ID_VIEW_LINEAR, "Linear");
    menu.AppendMenu(MF_STRING | (decibels ? MF_CHECKED : 0), ID_VIEW_DECIBELS, "Decibels");
    menu.TrackPopupMenu(0, point.x, point.y, this);
}

void CTakeView::OnLinear()
{
    ChooseScale(CDeviceSettings::LaneScale::Linear);
}

void CTakeView::OnDecibels()
{
    ChooseScale(CDeviceSettings::LaneScale::Decibels);
}

void CTakeView::ChooseScale(CDeviceSettings::LaneScale scale)
{
    m_settings.SetLaneScale(scale);
    // A scale that could not be kept holds for this session.
    m_settings.SaveLayoutToRegistry();
    Invalidate();
}

void CTakeView::BeginTake()
{
    m_kept = false;
    m_clipTold = false;
    // A new take: its clip marks start dark.
    m_summary.Reset(m_engine.Take().channels);
    StartRefreshing();
}

void CTakeView::BeginPlayback()
{
    m_cursorFrame = 0;
    StartRefreshing();
}

void CTakeView::ShowTake()
{
    SetAccessibleRole(ROLE_SYSTEM_GRAPHIC);
    m_kept = true;
    m_clipTold = false;
    m_summary.Reset(m_engine.Take().channels);
    Refresh();
}

void CTakeView::StartRefreshing()
{
    Refresh();
    RefreshEvery(kRefreshPeriodMs);
}

void CTakeView::RefreshEvery(UINT periodMs)
{
    m_periodMs = periodMs;
    SetTimer(kRefreshTimer, periodMs, nullptr);
}

void CTakeView::OnTimer(UINT_PTR)
{
    Refresh();
    if (!m_recording && !m_playing)
        KillTimer(kRefreshTimer);
    else if (m_playing && m_periodMs != kEndingPeriodMs &&
             m_engine.PlaybackHandsOverWithin(kEndingWithin))
        RefreshEvery(kEndingPeriodMs);
}

void CTakeView::Refresh()
{
    // The streams first: a take seen to have ended is then folded to its end.
    m_playing = m_engine.IsPlaying();
    m_recording = !m_playing && m_engine.IsRecording();
    const SampleBuffer& take = m_engine.Take();
    m_summary.Follow(take);
    // The stream reads frame 0 once it has stopped: the cursor holds the last frame heard.
    if (m_playing)
        m_cursorFrame =
            std::max(m_cursorFrame, std::min(m_summary.Frames(), m_engine.PlayedFrame()));
    m_limitFrames = take.frameLimit;
    m_sampleRate = m_engine.TakeSampleRate();

    Invalidate();
    // The first clipped sample is news at once.
    const bool firstClip = !m_clipTold && HasTake() && m_summary.Clipped() > 0;
    const CString text = Description();
    if (m_pace.ShouldTell(text, m_recording || m_playing, firstClip,
                          CDescriptionPace::Clock::now()))
    {
        SetAccessibleDescription(text);
        m_clipTold = m_clipTold || firstClip;
    }
}

std::int64_t CTakeView::CursorFrame() const
{
    return m_cursorFrame;
}

std::int64_t CTakeView::SpanFrames() const
{
    if (!m_recording)
        return m_summary.Frames();
    // A take cannot outgrow its limit: a limit under the shortest span is spanned whole.
    const auto shortest = static_cast<std::int64_t>(kShortestRecordingSpan * m_sampleRate);
    return std::max(m_summary.Frames(), std::min(shortest, m_limitFrames));
}

CString CTakeView::Description() const
{
    if (!HasTake())
        return "No take";
    const int channels = m_summary.Channels();
    const double seconds = Seconds(m_summary.Frames(), m_sampleRate);
    std::string text;
    if (m_playing)
        text = "Playing, " +
               PartOfWholeText(Seconds(CursorFrame(), m_sampleRate), seconds, " of ", " seconds") +
               ", ";
    else if (m_kept)
        text = TimeText(seconds, " seconds") + ", ";
    else
        text = PartOfWholeText(seconds, Seconds(m_limitFrames, m_sampleRate), " of ", " seconds") +
               ", ";
    bool silent = true;
    for (int c = 0; c < channels; ++c)
        silent = silent && m_summary.Peak(c) == 0;
    text += channels == 1 ? "mono; " : "stereo; ";
    if (silent)
        text += "peak: silence";
    else if (channels == 1)
        text += "peak " + CTakeSummary::DbfsText(m_summary.Peak(0));
    else
        text += "peak left " + CTakeSummary::DbfsText(m_summary.Peak(0)) + ", right " +
                CTakeSummary::DbfsText(m_summary.Peak(1));
    const std::int64_t clipped = m_summary.Clipped();
    text += "; " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped";
    return CString(text.c_str());
}

CString CTakeView::TimesText() const
{
    if (!HasTake())
        return "No take";
    const double seconds = Seconds(m_summary.Frames(), m_sampleRate);
    if (m_recording)
        return PartOfWholeText(seconds, Seconds(m_limitFrames, m_sampleRate), " / ", " s").c_str();
    if (m_playing)
        return PartOfWholeText(Seconds(CursorFrame(), m_sampleRate), seconds, " / ", " s").c_str();
    return TimeText(seconds, " s").c_str();
}

void CTakeView::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    dc.FillSolidRect(0, 0, width, client.Height(), kBackground);

    const CString times = TimesText();
    const ViewRows rows(client.Height(), dc.GetTextExtent(times).cy);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
    dc.TextOut(ViewRows::kPad + 2, ViewRows::kPad, times);

    const int channels = std::max(1, m_summary.Channels());
    constexpr int kLaneGap = 2;
    const int laneLeft = ViewRows::kPad;
    const int laneWidth = width - 2 * ViewRows::kPad;
    const int laneHeight =
        (rows.lanesBottom - rows.lanesTop - (channels - 1) * kLaneGap) / channels;
    for (int c = 0; c < channels; ++c)
        DrawLane(dc, c, laneLeft, rows.lanesTop + c * (laneHeight + kLaneGap), laneWidth,
                 laneHeight);
    if (m_recording && m_limitFrames > 0)
    {
        const auto done = static_cast<int>(m_summary.Frames() * laneWidth / m_limitFrames);
        dc.FillSolidRect(laneLeft, rows.progressTop, done, ViewRows::kProgressHeight, kProgress);
        dc.TextOut(ViewRows::kPad + 2, rows.bottomText,
                   ("limit " + TimeText(Seconds(m_limitFrames, m_sampleRate), " s")).c_str());
    }
}

int CTakeView::Offset(double magnitude, double half) const
{
    if (magnitude <= 0)
        return 0;
    if (m_settings.GetLaneScale() == CDeviceSettings::LaneScale::Linear)
        return int(std::lround(std::min(magnitude / 32768, 1.0) * half));
    return int(std::lround(CPeakMeter::ScaleFraction(magnitude) * half));
}

CTakeView::Halves CTakeView::LaneHalves(int top, int height)
{
    // The zero line splits the lane's rows: full scale reaches its first row and its last.
    const int middle = top + height / 2;
    return {middle, middle - top, top + height - 1 - middle};
}

void CTakeView::DrawGuides(CDC& dc, int left, int top, int width, int height) const
{
    const Halves halves = LaneHalves(top, height);
    const double guide = 32768 * std::pow(10.0, kGuideDb / 20);
    const int up = halves.middle - Offset(guide, halves.up);
    const int down = halves.middle + Offset(guide, halves.down);
    for (int x = 0; x < width; x += 2 * kDash)
    {
        const int dash = std::min(kDash, width - x);
        dc.FillSolidRect(left + x, up, dash, 1, kGuide);
        dc.FillSolidRect(left + x, down, dash, 1, kGuide);
    }
    dc.FillSolidRect(left, halves.middle, width, 1, kAxis);
}

void CTakeView::DrawLane(CDC& dc, int channel, int left, int top, int width, int height) const
{
    dc.FillSolidRect(left, top, width, height, kLane);
    DrawGuides(dc, left, top, width, height);
    const std::int64_t span = SpanFrames();
    if (channel >= m_summary.Channels() || span <= 0 || width <= 0)
        return;

    const Halves halves = LaneHalves(top, height);
    const int middle = halves.middle;
    const double guide = 32768 * std::pow(10.0, kGuideDb / 20);
    const int guides[] = {middle - Offset(guide, halves.up), middle + Offset(guide, halves.down)};
    // Columns shorter than a block are read from the take itself: a block would widen them.
    const bool fine =
        span < std::int64_t(width) * m_summary.BlockFrames() && span <= kMostDirectFrames;
    const SampleBuffer& take = m_engine.Take();
    std::vector<CPoint> clips;
    for (int x = 0; x < width; ++x)
    {
        const std::int64_t first = x * span / width;
        const std::int64_t end =
            std::min(std::max(first + 1, (x + 1) * span / width), m_summary.Frames());
        // The folded frames are the take's first: past them nothing is known yet.
        if (first >= end)
            break;
        CTakeSummary::Band band{};
        double rms = 0;
        if (fine)
            band = CTakeSummary::Scan(take, channel, first, end, rms);
        else
            m_summary.Range(channel, first, end, band, &rms);
        if (band.low == 0 && band.high == 0)
            continue;
        // Any sound stands a pixel off the zero line, however quiet.
        int high = middle - (band.high > 0 ? std::max(1, Offset(band.high, halves.up))
                                           : -Offset(-double(band.high), halves.down));
        int low = middle + (band.low < 0 ? std::max(1, Offset(-double(band.low), halves.down))
                                         : -Offset(band.low, halves.up));
        if (high > low)
            std::swap(high, low);
        dc.FillSolidRect(left + x, high, 1, low - high + 1, kWave);
        const int spread = Offset(rms, halves.up);
        const int rmsHigh = std::max(high, middle - spread);
        const int rmsLow = std::min(low, middle + Offset(rms, halves.down));
        if (spread > 0 && rmsHigh <= rmsLow)
            dc.FillSolidRect(left + x, rmsHigh, 1, rmsLow - rmsHigh + 1, kRms);
        // The guides' dashes stay seen over the band.
        for (const int y : guides)
        {
            if ((x / kDash) % 2 == 0 && y >= high && y <= low)
                dc.FillSolidRect(left + x, y, 1, 1, kGuideOnBand);
        }
        if (band.high == INT16_MAX)
            clips.push_back({x, top});
        if (band.low == INT16_MIN)
            clips.push_back({x, top + height - kClipMarkDepth});
    }
    // The marks last, over the neighbouring columns' band.
    for (const CPoint& clip : clips)
    {
        const int from = std::max(0, clip.x - kClipMarkWidth / 2);
        const int to = std::min(width, clip.x - kClipMarkWidth / 2 + kClipMarkWidth);
        dc.FillSolidRect(left + from, clip.y, to - from, kClipMarkDepth, kClipMark);
    }
    if (m_playing)
    {
        const auto x = static_cast<int>(CursorFrame() * width / span);
        dc.FillSolidRect(left + std::min(x, width - 1), top, 1, height, kCursor);
    }
}
