#include "app/LevelMeter.h"

#include "app/ViewRows.h"
#include "platform/windows/PaintDC.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace
{
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshPeriodMs = 50;
// The meter shows the peak of the latest 50 ms.
constexpr std::int64_t kMeterFramesPerSecond = 20;

constexpr int kScaleWidth = 22;
constexpr int kTick = 3;
// Right of a tick, a label's minus sign would read as a second tick without some room.
constexpr int kRightScaleWidth = 25;
constexpr int kRightLabelGap = 3;
constexpr int kBarGap = 3;
constexpr int kClipMarkHeight = 5;
constexpr int kNumberGap = 8;
// Every mark has a tick on both sides of the bars; its label stands on one side, the marks
// alternating, so that the six labels fit the smallest window: neighbours on a side stand a
// line apart there. Where they still would overlap, the later on a side give way.
constexpr int kTicksDb[] = {0, -6, -12, -20, -40, -60};
constexpr int kLeftLabelsDb[] = {0, -40, -12};
constexpr int kRightLabelsDb[] = {-60, -20, -6};
// The top 20 dB take 60% of the height, as on most meters: the levels a take is set by read
// apart, and the quiet ones still show.
constexpr double kKneeDb = -20.0;
constexpr double kKneeFraction = 0.4;
constexpr double kYellowFromDb = -12.0;
constexpr double kRedFromDb = -3.0;

constexpr COLORREF kBackground = RGB(32, 36, 40);
constexpr COLORREF kBarBack = RGB(16, 18, 21);
constexpr COLORREF kText = RGB(224, 228, 232);
constexpr COLORREF kTickColour = RGB(150, 156, 164);
constexpr COLORREF kGreen = RGB(64, 200, 100);
constexpr COLORREF kYellow = RGB(240, 210, 40);
constexpr COLORREF kRed = RGB(240, 50, 40);
constexpr COLORREF kHold = RGB(240, 240, 240);
constexpr COLORREF kClipLit = RGB(255, 32, 32);
constexpr COLORREF kClipDark = RGB(80, 32, 32);
constexpr COLORREF kThreshold = RGB(80, 170, 255);

// Where a level stands on the meter, from 0 at the foot of the scale to 1 at full scale.
double MeterFraction(double db)
{
    if (db >= kKneeDb)
        return std::min(1.0, kKneeFraction + (db - kKneeDb) / -kKneeDb * (1 - kKneeFraction));
    return std::max(0.0,
                    (db - CPeakMeter::kFloorDb) / (kKneeDb - CPeakMeter::kFloorDb) * kKneeFraction);
}

// The row of a scale `height` rows tall from `top` at which a level's tick stands.
int ScaleRow(int top, int height, double db)
{
    return top + height - 1 - int(std::lround(MeterFraction(db) * (height - 1)));
}

// The hold as the number under a bar: "-6.0"; nothing once below the scale.
std::string HoldText(double db)
{
    if (db <= CPeakMeter::kFloorDb)
        return "";
    const long long tenths = std::llround(db * 10);
    const long long magnitude = std::llabs(tenths);
    std::string text = tenths < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    text += '.';
    text += std::to_string(magnitude % 10);
    return text;
}

// The hold in words: "-6.0 dBFS", "silent".
std::string HoldWords(double db)
{
    return db <= CPeakMeter::kFloorDb ? "silent" : HoldText(db) + " dBFS";
}
} // namespace

BEGIN_MESSAGE_MAP(CLevelMeter, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CLevelMeter::CLevelMeter(const CAudioEngine& engine, const CTakeSummary& summary,
                         std::function<std::int64_t()> playedFrame)
    : m_engine(engine), m_summary(summary), m_playedFrame(std::move(playedFrame))
{
}

void CLevelMeter::BeginTake()
{
    m_clipTold = false;
    m_meter.Reset(m_engine.Take().channels);
    m_clipsPutOut.assign(std::size_t(m_meter.Channels()), 0);
    StartRefreshing();
}

void CLevelMeter::BeginPlayback()
{
    StartRefreshing();
}

void CLevelMeter::ShowTake()
{
    SetAccessibleRole(ROLE_SYSTEM_GRAPHIC);
    m_clipTold = false;
    m_meter.Reset(m_engine.Take().channels);
    m_clipsPutOut.assign(std::size_t(m_meter.Channels()), 0);
    Refresh();
}

void CLevelMeter::ShowInput()
{
    m_meter.Reset(m_engine.Levels().Channels());
    m_inputWindows = 0;
    StartRefreshing();
}

void CLevelMeter::ShowNoInput(const CString& reason)
{
    m_noInput = "No input: " + reason;
    Refresh();
}

void CLevelMeter::ForgetNoInput()
{
    if (m_noInput.IsEmpty())
        return;
    m_noInput.Empty();
    Refresh();
}

void CLevelMeter::ShowThreshold(bool shown, double dbfs)
{
    if (shown == m_thresholdShown && dbfs == m_thresholdDb)
        return;
    m_thresholdShown = shown;
    m_thresholdDb = dbfs;
    Invalidate();
}

void CLevelMeter::MeasureInput(CPeakMeter::Clock::time_point now)
{
    const InputLevels& levels = m_engine.Levels();
    const std::uint32_t windows = levels.Windows();
    if (windows == m_inputWindows)
        return;
    m_inputWindows = windows;
    int peaks[InputLevels::kMaxChannels] = {};
    for (int c = 0; c < levels.Channels(); ++c)
        peaks[c] = levels.Peak(c);
    m_meter.MeasurePeaks(peaks, now);
}

void CLevelMeter::StartRefreshing()
{
    m_noInput.Empty();
    m_refreshing = true;
    SetTimer(kRefreshTimer, kRefreshPeriodMs, nullptr);
    Refresh();
}

void CLevelMeter::OnTimer(UINT_PTR)
{
    Refresh();
}

void CLevelMeter::Refresh()
{
    const bool playing = m_engine.IsPlaying();
    const bool input = !playing && (m_engine.IsMonitoring() || m_engine.WaitingForSound());
    const bool recording = !playing && !input && m_engine.IsRecording();
    const SampleBuffer& take = m_engine.Take();
    const int channels = input ? m_engine.Levels().Channels() : take.channels;
    if (m_meter.Channels() != channels)
    {
        m_meter.Reset(channels);
        m_clipsPutOut.assign(std::size_t(std::max(channels, 0)), 0);
    }
    const auto now = CPeakMeter::Clock::now();
    if (input)
    {
        MeasureInput(now);
    }
    else if (recording || playing)
    {
        // The count first, with acquire: the samples it counts are then whole.
        const std::int64_t recorded = take.recorded.load(std::memory_order_acquire) / channels;
        const std::int64_t end = recording ? recorded : std::min(recorded, m_playedFrame());
        const std::int64_t first =
            std::max<std::int64_t>(0, end - m_engine.TakeSampleRate() / kMeterFramesPerSecond);
        m_meter.Measure(take.samples + first * channels, end - first, now);
    }
    else
    {
        m_meter.Fall(now);
        // The clip count comes from the take view's summary: it goes on until that holds the
        // whole take.
        const bool counted =
            m_summary.Frames() * channels >= take.recorded.load(std::memory_order_acquire);
        if (m_refreshing && m_meter.Empty() && counted)
        {
            KillTimer(kRefreshTimer);
            m_refreshing = false;
        }
    }
    Invalidate();
    // The first clipped sample is news at once, and so is the meter's last word, "silent".
    const bool firstClip = !m_clipTold && m_summary.Channels() > 0 && m_summary.Clipped() > 0;
    const CString text = Description();
    if (m_pace.ShouldTell(text, m_refreshing, firstClip || !m_refreshing, CPeakMeter::Clock::now()))
    {
        SetAccessibleDescription(text);
        m_clipTold = m_clipTold || firstClip;
    }
}

bool CLevelMeter::ClipLit(int channel) const
{
    return channel < m_summary.Channels() &&
           m_summary.Clipped(channel) > m_clipsPutOut[std::size_t(channel)];
}

void CLevelMeter::OnLButtonDown(UINT, CPoint)
{
    for (int c = 0; c < m_summary.Channels() && c < int(m_clipsPutOut.size()); ++c)
        m_clipsPutOut[std::size_t(c)] = m_summary.Clipped(c);
    Invalidate();
}

CString CLevelMeter::Description() const
{
    if (!m_noInput.IsEmpty())
        return m_noInput;
    const bool input =
        !m_engine.IsPlaying() && (m_engine.IsMonitoring() || m_engine.WaitingForSound());
    if (input)
    {
        const std::int64_t clipped = m_engine.Levels().Clipped();
        return CString("Input, ") + LevelWords(clipped).c_str();
    }
    const std::int64_t clipped = m_summary.Channels() > 0 ? m_summary.Clipped() : 0;
    return LevelWords(clipped).c_str();
}

std::string CLevelMeter::LevelWords(std::int64_t clipped) const
{
    bool silent = true;
    for (int c = 0; c < m_meter.Channels(); ++c)
        silent = silent && m_meter.HoldDb(c) <= CPeakMeter::kFloorDb;
    if (silent && clipped == 0)
        return "silent";
    std::string text;
    if (m_meter.Channels() == 1)
        text = HoldWords(m_meter.HoldDb(0));
    else if (m_meter.Channels() == 2)
        text = "left " + HoldWords(m_meter.HoldDb(0)) + ", right " + HoldWords(m_meter.HoldDb(1));
    else
        text = "silent";
    text += ", " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped";
    return text;
}

void CLevelMeter::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    dc.FillSolidRect(0, 0, width, client.Height(), kBackground);
    const int textHeight = dc.GetTextExtent("0").cy;
    const ViewRows rows(client.Height(), textHeight);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
    const std::int64_t clipped = m_summary.Channels() > 0 ? m_summary.Clipped() : 0;
    if (m_summary.Channels() > 0)
        dc.TextOut(ViewRows::kPad, ViewRows::kPad, (std::to_string(clipped) + " clipped").c_str());

    const int barsTop = rows.lanesTop + kClipMarkHeight + 2;
    const int barsHeight = rows.lanesBottom - barsTop;
    const int barsLeft = kScaleWidth + 2;
    const int barsRight = width - kRightScaleWidth;
    DrawScale(dc, barsTop, barsHeight, barsLeft - 2 - kTick, kLeftLabelsDb, true);
    DrawScale(dc, barsTop, barsHeight, barsRight + 1, kRightLabelsDb, false);
    const int channels = std::max(1, m_meter.Channels());
    const int barWidth = (barsRight - barsLeft - (channels - 1) * kBarGap) / channels;
    for (int c = 0; c < channels; ++c)
    {
        const int left = barsLeft + c * (barWidth + kBarGap);
        dc.FillSolidRect(left, rows.lanesTop, barWidth, kClipMarkHeight,
                         ClipLit(c) ? kClipLit : kClipDark);
        DrawBar(dc, c, left, barsTop, barWidth, barsHeight);
        if (c < m_meter.Channels())
        {
            // Under its bar, or as near as its share of the width allows: a number is wider
            // than a narrow bar, and two must not touch.
            const CString number = HoldText(m_meter.HoldDb(c)).c_str();
            const int numberWidth = dc.GetTextExtent(number).cx;
            const int slotLeft = c * width / channels + (c > 0 ? kNumberGap / 2 : 0);
            const int slotRight =
                (c + 1) * width / channels - (c + 1 < channels ? kNumberGap / 2 : 0);
            const int x = std::clamp(left + (barWidth - numberWidth) / 2, slotLeft,
                                     std::max(slotLeft, slotRight - numberWidth));
            dc.TextOut(x, rows.bottomText, number);
        }
    }
    if (m_thresholdShown)
    {
        // On the row of the scale's tick for the same level, across the bars alone.
        const int y = ScaleRow(barsTop, barsHeight, m_thresholdDb);
        dc.FillSolidRect(barsLeft, std::min(y, barsTop + barsHeight - 2), barsRight - barsLeft, 2,
                         kThreshold);
    }
    if (!m_noInput.IsEmpty())
        dc.TextOut(barsLeft, barsTop + ViewRows::kPad, "No input");
}

void CLevelMeter::DrawScale(CDC& dc, int top, int height, int tickLeft,
                            std::span<const int> labelsDb, bool labelsLeft) const
{
    const auto rowOf = [&](int db)
    {
        return ScaleRow(top, height, db);
    };
    for (const int db : kTicksDb)
        dc.FillSolidRect(tickLeft, rowOf(db), kTick, 1, kTickColour);
    std::vector<std::pair<int, int>> taken; // label rows drawn, top and bottom
    for (const int db : labelsDb)
    {
        const CString label = std::to_string(db).c_str();
        const CSize size = dc.GetTextExtent(label);
        const int labelTop =
            std::clamp(rowOf(db) - int(size.cy) / 2, 0, top + height - int(size.cy) + 4);
        const bool overlaps =
            std::any_of(taken.begin(), taken.end(),
                        [&](const auto& row)
                        { return labelTop < row.second && row.first < labelTop + size.cy; });
        if (overlaps)
            continue;
        taken.emplace_back(labelTop, labelTop + int(size.cy));
        const int x = labelsLeft ? tickLeft - 1 - int(size.cx) : tickLeft + kTick + kRightLabelGap;
        dc.TextOut(x, labelTop, label);
    }
}

void CLevelMeter::DrawBar(CDC& dc, int channel, int left, int top, int width, int height) const
{
    dc.FillSolidRect(left, top, width, height, kBarBack);
    if (channel >= m_meter.Channels())
        return;
    const auto rowOf = [&](double db)
    {
        return top + height - int(std::lround(MeterFraction(db) * height));
    };
    const double level = m_meter.LevelDb(channel);
    // The bar in its three colours, each up to where the level reaches.
    const std::pair<double, COLORREF> bands[] = {
        {kYellowFromDb, kGreen}, {kRedFromDb, kYellow}, {0.0, kRed}};
    double from = CPeakMeter::kFloorDb;
    for (const auto& [to, colour] : bands)
    {
        if (level <= from)
            break;
        const int high = rowOf(std::min(level, to));
        const int low = rowOf(from);
        dc.FillSolidRect(left, high, width, low - high, colour);
        from = to;
    }
    const double hold = m_meter.HoldDb(channel);
    if (hold > CPeakMeter::kFloorDb)
        dc.FillSolidRect(left, std::min(rowOf(hold), top + height - 2), width, 2, kHold);
}
