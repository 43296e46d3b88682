#include "app/TakeView.h"

#include "app/LanePainter.h"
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
// Selecting: the caret's steps, in milliseconds, with the arrow keys alone and with Ctrl.
constexpr int kCaretStepMs = 10;
constexpr int kFineCaretStepMs = 1;

constexpr COLORREF kBackground = RGB(32, 36, 40);
constexpr COLORREF kProgress = RGB(90, 160, 255);
constexpr COLORREF kCursor = RGB(255, 230, 0);
// The caret shows while the view has the focus, white against the lanes and the selection.
constexpr COLORREF kCaret = RGB(250, 250, 250);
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
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_GETDLGCODE, &CTakeView::OnGetDlgCode)
END_MESSAGE_MAP()

CTakeView::CTakeView(const CAudioEngine& engine, CDeviceSettings& settings)
    : m_engine(engine), m_settings(settings), m_notice(*this)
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
    m_selection.Reset(0);
    StartRefreshing();
}

void CTakeView::BeginPlayback()
{
    // A play of the selection starts at its first frame.
    m_cursorFrame = m_selection.HasSelection() ? m_selection.First() : 0;
    StartRefreshing();
}

void CTakeView::ShowTake()
{
    SetAccessibleRole(ROLE_SYSTEM_GRAPHIC);
    m_kept = true;
    m_clipTold = false;
    m_summary.Reset(m_engine.Take().channels);
    ShowEdit();
    if (HasTake())
        m_notice.Tell("Take kept from last time: " + Description());
}

void CTakeView::ShowEdit()
{
    m_selection.Reset(m_engine.KeptFrames());
    m_dragging = false;
    Refresh();
}

void CTakeView::CatchUp()
{
    m_summary.Follow(m_engine.Take());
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
    const bool wasRecording = m_recording;
    m_playing = m_engine.IsPlaying();
    m_recording = !m_playing && m_engine.IsRecording();
    const SampleBuffer& take = m_engine.Take();
    m_summary.Follow(take);
    // While recording the take grows past any edit's end: it has none.
    m_edit = m_recording ? TakeEdit::Whole(m_summary.Frames()) : m_engine.GetTakeEdit();
    // The stream reads frame 0 once it has stopped: the cursor holds the last frame heard.
    if (m_playing)
        m_cursorFrame = std::max(m_cursorFrame, std::min(m_edit.Frames(), m_engine.PlayedFrame()));
    m_limitFrames = take.frameLimit;
    m_sampleRate = m_engine.TakeSampleRate();

    Invalidate();
    // The first clipped sample is news at once.
    const bool firstClip = !m_clipTold && HasTake() && m_summary.Clipped() > 0;
    const CString text = Description();
    if (m_pace.ShouldTell(text, m_recording || m_playing, firstClip,
                          CDescriptionPace::Clock::now()))
        SetAccessibleDescription(text);
    m_clipTold = m_clipTold || firstClip;
    // Told wherever the focus is. The end's text and a kept take's hold the clips too, so
    // that a clip is news of its own only while recording.
    if (wasRecording && !m_recording)
        m_notice.Tell("Take ended: " + text);
    else if (firstClip && m_recording)
        m_notice.Tell("Clipped: " + text);
}

std::int64_t CTakeView::CursorFrame() const
{
    return m_edit.first + m_cursorFrame;
}

std::int64_t CTakeView::SpanFrames() const
{
    if (!m_recording)
        return m_edit.Frames();
    // A take cannot outgrow its limit: a limit under the shortest span is spanned whole.
    const auto shortest = static_cast<std::int64_t>(kShortestRecordingSpan * m_sampleRate);
    return std::max(m_summary.Frames(), std::min(shortest, m_limitFrames));
}

bool CTakeView::Edited() const
{
    return !m_recording && m_edit != TakeEdit::Whole(m_summary.Frames());
}

CString CTakeView::Description() const
{
    if (!HasTake())
        return "No take";
    const int channels = m_summary.Channels();
    const double seconds = Seconds(m_summary.Frames(), m_sampleRate);
    const double kept = Seconds(m_edit.Frames(), m_sampleRate);
    std::string text;
    if (m_playing)
        text = "Playing, " +
               PartOfWholeText(Seconds(m_cursorFrame, m_sampleRate), kept, " of ", " seconds") +
               ", ";
    else if (Edited())
        text = PartOfWholeText(kept, seconds, " of ", " seconds") + " kept, ";
    else if (m_kept)
        text = TimeText(seconds, " seconds") + ", ";
    else
        text = PartOfWholeText(seconds, Seconds(m_limitFrames, m_sampleRate), " of ", " seconds") +
               ", ";
    const CLanePainter lanes = Lanes();
    bool silent = true;
    for (int c = 0; c < channels; ++c)
        silent = silent && lanes.Peak(c) == 0;
    text += channels == 1 ? "mono; " : "stereo; ";
    if (silent)
        text += "peak: silence";
    else if (channels == 1)
        text += "peak " + CTakeSummary::DbfsText(lanes.Peak(0));
    else
        text += "peak left " + CTakeSummary::DbfsText(lanes.Peak(0)) + ", right " +
                CTakeSummary::DbfsText(lanes.Peak(1));
    const std::int64_t clipped = m_summary.Clipped();
    text += "; " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped";
    if (m_selection.HasSelection())
        text += "; " + m_selection.Words(m_sampleRate);
    return CString(text.c_str());
}

CString CTakeView::TimesText() const
{
    if (!HasTake())
        return "No take";
    const double seconds = Seconds(m_summary.Frames(), m_sampleRate);
    const double kept = Seconds(m_edit.Frames(), m_sampleRate);
    if (m_recording)
        return PartOfWholeText(seconds, Seconds(m_limitFrames, m_sampleRate), " / ", " s").c_str();
    if (m_playing)
        return PartOfWholeText(Seconds(m_cursorFrame, m_sampleRate), kept, " / ", " s").c_str();
    if (Edited())
        return (PartOfWholeText(kept, seconds, " of ", " s") + " kept").c_str();
    return TimeText(seconds, " s").c_str();
}

CLanePainter CTakeView::Lanes() const
{
    const CLanePainter::Frames selected{m_selection.First(), m_selection.End()};
    return CLanePainter(m_summary, m_engine.Take(), m_edit, SpanFrames(), selected,
                        m_settings.GetLaneScale() == CDeviceSettings::LaneScale::Decibels);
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
    const CLanePainter lanes = Lanes();
    for (int c = 0; c < channels; ++c)
        lanes.DrawLane(dc, c, laneLeft, rows.lanesTop + c * (laneHeight + kLaneGap), laneWidth,
                       laneHeight);
    // The cursor while playing, else the caret while the view has the focus, over every lane.
    const bool caret = !m_playing && !m_recording && HasTake() && GetFocus() == this;
    if ((m_playing || caret) && laneWidth > 0 && SpanFrames() > 0)
    {
        const int x = lanes.Column(m_playing ? m_cursorFrame : m_selection.Caret(), laneWidth);
        dc.FillSolidRect(laneLeft + std::min(x, laneWidth - 1), rows.lanesTop, 1,
                         rows.lanesBottom - rows.lanesTop, m_playing ? kCursor : kCaret);
    }
    if (m_recording && m_limitFrames > 0)
    {
        const auto done = static_cast<int>(m_summary.Frames() * laneWidth / m_limitFrames);
        dc.FillSolidRect(laneLeft, rows.progressTop, done, ViewRows::kProgressHeight, kProgress);
        dc.TextOut(ViewRows::kPad + 2, rows.bottomText,
                   ("limit " + TimeText(Seconds(m_limitFrames, m_sampleRate), " s")).c_str());
    }
    else if (m_selection.HasSelection())
    {
        dc.TextOut(ViewRows::kPad + 2, rows.bottomText, m_selection.Text(m_sampleRate).c_str());
    }
}

std::int64_t CTakeView::FrameAt(int x) const
{
    CRect client;
    GetClientRect(&client);
    const int laneWidth = client.Width() - 2 * ViewRows::kPad;
    if (laneWidth <= 0)
        return 0;
    const std::int64_t span = SpanFrames();
    const std::int64_t column = std::clamp(x - ViewRows::kPad, 0, laneWidth);
    return (column * span + laneWidth / 2) / laneWidth;
}

void CTakeView::SelectionChanged()
{
    Invalidate();
    const CString text = Description();
    SetAccessibleDescription(text);
    if (m_selectionChanged)
        m_selectionChanged();
}

void CTakeView::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (!CanSelect())
        return;
    m_dragging = true;
    m_selection.Press(FrameAt(point.x), (nFlags & MK_SHIFT) != 0);
    SelectionChanged();
}

void CTakeView::OnMouseMove(UINT, CPoint point)
{
    if (!m_dragging || !CanSelect())
        return;
    m_selection.DragTo(FrameAt(point.x));
    SelectionChanged();
}

void CTakeView::OnLButtonUp(UINT, CPoint point)
{
    if (!m_dragging || !CanSelect())
        return;
    m_dragging = false;
    m_selection.DragTo(FrameAt(point.x));
    SelectionChanged();
}

void CTakeView::OnKeyDown(UINT nChar, UINT, UINT)
{
    if (!CanSelect())
        return;
    const bool extend = GetKeyState(VK_SHIFT) < 0;
    const int stepMs = GetKeyState(VK_CONTROL) < 0 ? kFineCaretStepMs : kCaretStepMs;
    const std::int64_t step = std::int64_t{stepMs} * m_sampleRate / 1000;
    switch (nChar)
    {
        case VK_LEFT:
            m_selection.MoveCaret(-step, extend);
            break;
        case VK_RIGHT:
            m_selection.MoveCaret(step, extend);
            break;
        case VK_HOME:
            m_selection.CaretTo(0, extend);
            break;
        case VK_END:
            m_selection.CaretTo(SpanFrames(), extend);
            break;
        case VK_ESCAPE:
            m_selection.Clear();
            break;
        default:
            return;
    }
    SelectionChanged();
}

LRESULT CTakeView::OnGetDlgCode(WPARAM key, LPARAM)
{
    return key == VK_ESCAPE && m_selection.HasSelection() ? DLGC_WANTMESSAGE : 0;
}
