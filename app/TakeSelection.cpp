/*
 * Keeps an anchor and a caret inside the take and turns the frames between them into text. Each
 * new position passes through Within, so both ends stay from 0 to the take's length; Reset must be
 * called when that length changes.
 */
#include "app/TakeSelection.h"

#include <algorithm>
#include <cstdio>

namespace
{
long long RoundedMilliseconds(std::int64_t frames, std::int32_t sampleRate)
{
    // Half the rate is added to round to the nearest: at 44100 Hz, 22 frames give 0 ms and 23 give
    // 1 ms. A rate of 0 gives 0 instead of a division by zero.
    return sampleRate > 0 ? (frames * 1000 + sampleRate / 2) / sampleRate : 0;
}

// Seconds to the millisecond, by hand: the decimal point must not follow the user's locale.
std::string Seconds(long long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

std::string Milliseconds(std::int64_t frames, std::int32_t sampleRate)
{
    return Seconds(RoundedMilliseconds(frames, sampleRate));
}
} // namespace

void CTakeSelection::Reset(std::int64_t frames)
{
    // A negative length counts as empty, which also keeps the upper bound in Within from falling
    // under its lower one.
    m_frames = std::max<std::int64_t>(0, frames);
    m_anchor = 0;
    m_caret = 0;
}

std::int64_t CTakeSelection::Within(std::int64_t frame) const
{
    // The length itself is allowed: as the end of a selection it lies one past the last frame.
    return std::clamp<std::int64_t>(frame, 0, m_frames);
}

void CTakeSelection::Press(std::int64_t frame, bool extend)
{
    m_caret = Within(frame);
    if (!extend)
        m_anchor = m_caret;
}

void CTakeSelection::DragTo(std::int64_t frame)
{
    m_caret = Within(frame);
}

void CTakeSelection::MoveCaret(std::int64_t frames, bool extend)
{
    CaretTo(m_caret + frames, extend);
}

void CTakeSelection::CaretTo(std::int64_t frame, bool extend)
{
    m_caret = Within(frame);
    if (!extend)
        m_anchor = m_caret;
}

void CTakeSelection::Clear()
{
    m_anchor = m_caret;
}

std::string CTakeSelection::Text(std::int32_t sampleRate) const
{
    // The length is the difference of the two figures shown, each rounded on its own.
    const long long first = RoundedMilliseconds(First(), sampleRate);
    const long long end = RoundedMilliseconds(End(), sampleRate);
    // At 44100 Hz, frames 22 to 67 show as 0.000 and 0.002, so the length reads 0.002, although 45
    // frames alone would round to 0.001.
    return Seconds(first) + " \u2013 " + Seconds(end) + " s, " + Seconds(end - first) + " s";
}

std::string CTakeSelection::Words(std::int32_t sampleRate) const
{
    return "selected " + Milliseconds(First(), sampleRate) + " to " +
           Milliseconds(End(), sampleRate) + " seconds";
}
