// CTakeNews: what the recorder window tells the user about a take once it has ended, and
// whether it is kept against a crash.
#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/files/TakeJournal.h"
#include "platform/windows/Wnd.h"

class CTakeNews
{
public:
    CTakeNews(CWnd& window, CAudioEngine& engine, const CTakeJournal& journal);

    // Once per take, at the refresh that sees it end: a device that gave out, gaps, a journal
    // that stopped.
    void TellHowTheTakeEnded();
    // Once per wait for sound that its input device ended, with no take.
    void TellHowTheWaitEnded();
    // Once per play, at the refresh that sees it end: a device that gave out.
    void TellHowThePlayEnded();
    // Once per session: a take is not kept against a crash, and why. A journal that cannot
    // begin is told at Record, where the user is at the window anyway; one that stops during
    // the take waits for its end, as the take's other news do, since a message box would
    // take the window from a user who is recording, Stop with it.
    void TellNotJournaled();

private:
    CWnd& m_window;
    CAudioEngine& m_engine;
    const CTakeJournal& m_journal;
    bool m_toldNotJournaled = false;
};
