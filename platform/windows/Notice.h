// CNotice: news for assistive technology that does not wait for the focus. A screen reader
// reads a changed description only of the control that has the focus; a notification that
// comes into view it reads wherever the focus is. The notice is such a notification, hidden
// in the window of its owner: each Tell shows it once with the news as its name, and it
// hides again shortly after. Nothing shows on screen.
#pragma once

#include "platform/core/WinDefs.h"

#include <memory>

class CWnd;

class CNotice
{
public:
    // The notice goes in the window that holds `owner`, once `owner` has one.
    explicit CNotice(CWnd& owner);
    ~CNotice();
    CNotice(const CNotice&) = delete;
    CNotice& operator=(const CNotice&) = delete;

    // Shows the notice with `lpszNews`: one announcement, whether or not one still shows.
    void Tell(LPCTSTR lpszNews);

private:
    struct State;

    CWnd& m_owner;
    std::unique_ptr<State> m_state;
};
