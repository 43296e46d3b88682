#include "app/TakeSelection.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Seconds to the millisecond, by hand: the decimal point must not follow the user's locale.
std::string Milliseconds(std::int64_t frames, std::int32_t sampleRate)
{
    const long long ms = sampleRate > 0 ? (frames * 1000 + sampleRate / 2) / sampleRate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}
} // namespace

void CTakeSelection::Reset(std::int64_t frames)
{
    m_frames = std::max<std::int64_t>(0, frames);
    m_anchor = 0;
    m_caret = 0;
}

std::int64_t CTakeSelection::Within(std::int64_t frame) const
{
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
    return Milliseconds(First(), sampleRate) + " \u2013 " + Milliseconds(End(), sampleRate) +
           " s, " + Milliseconds(End() - First(), sampleRate) + " s";
}

std::string CTakeSelection::Words(std::int32_t sampleRate) const
{
    return "selected " + Milliseconds(First(), sampleRate) + " to " +
           Milliseconds(End(), sampleRate) + " seconds";
}
