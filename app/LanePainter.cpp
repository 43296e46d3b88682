#include "app/LanePainter.h"

#include "app/PeakMeter.h"
#include "engine/take/ScaledCopy.h"
#include "platform/core/Point.h"
#include "platform/windows/DC.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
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

constexpr COLORREF kLane = RGB(16, 18, 21);
// The selected frames: a lane's background, the band and the guides over it as elsewhere.
constexpr COLORREF kSelectedLane = RGB(44, 62, 96);
// The zero line and the guides stand 4:1 and more against the lane.
constexpr COLORREF kAxis = RGB(120, 128, 138);
constexpr COLORREF kGuide = RGB(150, 130, 80);
// Where a guide crosses the band it is dark, 4:1 and more against the band.
constexpr COLORREF kGuideOnBand = RGB(40, 30, 0);
constexpr COLORREF kWave = RGB(64, 168, 104);
constexpr COLORREF kRms = RGB(150, 230, 175);
constexpr COLORREF kClipMark = RGB(255, 48, 48);
} // namespace

CLanePainter::CLanePainter(const CTakeSummary& summary, const SampleBuffer& take,
                           const TakeEdit& edit, std::int64_t span, Frames selected, bool decibels)
    : m_summary(summary), m_take(take), m_edit(edit), m_span(span), m_selected(selected),
      m_decibels(decibels)
{
}

int CLanePainter::Column(std::int64_t frame, int width) const
{
    return m_span > 0 ? static_cast<int>(frame * width / m_span) : 0;
}

int CLanePainter::Peak(int channel) const
{
    if (m_edit == TakeEdit::Whole(m_summary.Frames()))
        return m_summary.Peak(channel);
    CTakeSummary::Band band{};
    double rms = 0;
    if (m_edit.Frames() <= 0 || !EditedBand(channel, 0, m_edit.Frames(), false, band, rms))
        return 0;
    return std::max(-int(band.low), int(band.high));
}

int CLanePainter::Offset(double magnitude, double half) const
{
    if (magnitude <= 0)
        return 0;
    if (!m_decibels)
        return int(std::lround(std::min(magnitude / 32768, 1.0) * half));
    return int(std::lround(CPeakMeter::ScaleFraction(magnitude) * half));
}

CLanePainter::Halves CLanePainter::LaneHalves(int top, int height)
{
    // The zero line splits the lane's rows: full scale reaches its first row and its last.
    const int middle = top + height / 2;
    return {middle, middle - top, top + height - 1 - middle};
}

void CLanePainter::DrawGuides(CDC& dc, int left, int top, int width, int height) const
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

void CLanePainter::FadeRange(std::int64_t first, std::int64_t end, double& least,
                             double& most) const
{
    // The fade rises to its plateau (or, where the fades meet, to the middle) and falls: its
    // least is at an end of the frames, its most at an end or at one of those turns.
    const std::int64_t last = end - 1;
    least = std::min(m_edit.FadeAt(first), m_edit.FadeAt(last));
    most = std::max(m_edit.FadeAt(first), m_edit.FadeAt(last));
    const std::int64_t kept = m_edit.Frames();
    for (const std::int64_t turn :
         {m_edit.fadeInFrames, kept - 1 - m_edit.fadeOutFrames, (kept - 1) / 2})
        most = std::max(most, m_edit.FadeAt(std::clamp(turn, first, last)));
}

bool CLanePainter::EditedBand(int channel, std::int64_t first, std::int64_t end, bool fine,
                              CTakeSummary::Band& band, double& rms) const
{
    const std::int64_t takeFirst = m_edit.first + first;
    const std::int64_t takeEnd = std::min(m_edit.first + end, m_summary.Frames());
    // The folded frames are the take's first: past them nothing is known yet.
    if (takeFirst >= takeEnd)
        return false;
    if (fine)
        band = CTakeSummary::Scan(m_take, channel, takeFirst, takeEnd, rms);
    else
        m_summary.Range(channel, takeFirst, takeEnd, band, &rms);
    if (m_edit.ChangesNoSample())
        return true;
    double least = 1;
    double most = 1;
    FadeRange(first, end, least, most);
    // Each sample's value is monotone in the sample and in its scale: the band's ends come
    // from the raw band's ends at the least and the most scale.
    const double offset = m_edit.offsets[std::size_t(channel)];
    const double leastScale = m_edit.gain * least;
    const double mostScale = m_edit.gain * most;
    band.low = std::min(ScaledSample(band.low, offset, leastScale),
                        ScaledSample(band.low, offset, mostScale));
    band.high = std::max(ScaledSample(band.high, offset, leastScale),
                         ScaledSample(band.high, offset, mostScale));
    rms *= m_edit.gain * most;
    return true;
}

void CLanePainter::DrawLane(CDC& dc, int channel, int left, int top, int width, int height) const
{
    dc.FillSolidRect(left, top, width, height, kLane);
    if (m_selected.end > m_selected.first)
    {
        const int from = Column(m_selected.first, width);
        const int to = std::max(from + 1, Column(m_selected.end, width));
        dc.FillSolidRect(left + from, top, std::min(to, width) - from, height, kSelectedLane);
    }
    DrawGuides(dc, left, top, width, height);
    if (channel >= m_summary.Channels() || m_span <= 0 || width <= 0)
        return;

    const Halves halves = LaneHalves(top, height);
    const int middle = halves.middle;
    const double guide = 32768 * std::pow(10.0, kGuideDb / 20);
    const int guides[] = {middle - Offset(guide, halves.up), middle + Offset(guide, halves.down)};
    // Columns shorter than a block are read from the take itself: a block would widen them.
    const bool fine =
        m_span < std::int64_t(width) * m_summary.BlockFrames() && m_span <= kMostDirectFrames;
    std::vector<CPoint> clips;
    for (int x = 0; x < width; ++x)
    {
        const std::int64_t first = x * m_span / width;
        const std::int64_t end =
            std::min(std::max(first + 1, (x + 1) * m_span / width), m_edit.Frames());
        CTakeSummary::Band band{};
        double rms = 0;
        if (first >= end || !EditedBand(channel, first, end, fine, band, rms))
            break;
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
}
