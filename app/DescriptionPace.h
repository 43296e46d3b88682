// CDescriptionPace: when a control's changing description goes to assistive technology. A
// screen reader reads each change it hears, so while a take records or plays the text is
// told at most once a second; news the user must hear now (the take's end, its first clipped
// sample, a take kept from the journal) and every change while nothing runs are told at once.
#pragma once

#include "platform/core/String.h"

#include <chrono>

class CDescriptionPace
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{1};

    // Whether `text` is to be told at `now`: never when it is what was told last; else when
    // `urgent`, when not `busy`, or once kInterval has passed since the last telling.
    bool ShouldTell(const CString& text, bool busy, bool urgent, Clock::time_point now);

private:
    CString m_told;
    bool m_toldAny = false;
    Clock::time_point m_toldAt;
};
