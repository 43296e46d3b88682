/*
 * Decides whether a text is told now; a refusal stores nothing, so a held-back change can pass on
 * a later call.
 */
#include "app/DescriptionPace.h"

bool CDescriptionPace::ShouldTell(const CString& text, bool busy, bool urgent,
                                  Clock::time_point now)
{
    if (m_toldAny && text == m_told)
        return false;
    if (m_toldAny && busy && !urgent && now - m_toldAt < kInterval)
        return false;
    m_told = text;
    m_toldAny = true;
    m_toldAt = now;
    return true;
}
